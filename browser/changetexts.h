#pragma once
// Status texts of the changing and extracting commands when something failed.

#include <QString>

#include "config/languages.h"
#include "platform/archivelib.h"

// failed with the first failure's name ("Impossibile estrarre a.txt"), and
// the count of the others when more failed ("... e altri 2 file").
inline QString FailureText(const QString& failed, const QString& first, int failures) {
    const QString text = FillText(failed, first);
    if (failures <= 1) return text;
    return FillText(Lang().strMsgMoreFailed, text, QString::number(failures - 1));
}

// The status when an archive could not be opened for a change: why, where
// the file system tells (folder: the archive's folder, links resolved).
inline QString ChangeFailedText(const QString& archive, mpq::UpdateObstacle why, const QString& folder) {
    if (why == mpq::UpdateObstacle::FolderNotWritable)
        return FillText(Lang().strMsgChangeFolderNotWritable, archive, folder);
    return FillText(Lang().strMsgChangeFailed, archive);
}
inline QString ChangeFailedText(const QString& archive) {
    std::string folder;
    const mpq::UpdateObstacle why = mpq::WhyUpdateFails(archive.toUtf8().constData(), &folder);
    return ChangeFailedText(archive, why, QString::fromUtf8(folder.data(), qsizetype(folder.size())));
}
