#pragma once
// A main window with a new or copied archive, files on disk to add, and
// StormLib called directly as the second reader of what the window wrote.

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <StormLib.h>

#include <optional>
#include <string>
#include <vector>

#include "../browser/mainwindow_fixture.h"
#include "browser/filelistmodel.h"
#include "browser/widgets.h"
#include "config/configuration.h"
#include "support/testsupport.h"

namespace changes {

struct Stored {
    QByteArray data;
    DWORD flags = 0;
    // First byte of the first sector of an unencrypted compressed file: the
    // compression mask (0x08 PKWARE, 0x02 zlib, ADPCM bits for audio).
    int mask = -1;
};

inline std::optional<Stored> StormRead(const QString& archive, const QByteArray& name) {
    HANDLE h = nullptr, f = nullptr;
    if (!::SFileOpenArchive(QFile::encodeName(archive).constData(), 0, STREAM_FLAG_READ_ONLY, &h))
        return std::nullopt;
    std::optional<Stored> result;
    if (::SFileOpenFileEx(h, name.constData(), SFILE_OPEN_FROM_MPQ, &f)) {
        Stored s;
        ::SFileGetFileInfo(f, SFileInfoFlags, &s.flags, sizeof s.flags, nullptr);
        s.data.resize(::SFileGetFileSize(f, nullptr));
        DWORD read = 0;
        if (s.data.isEmpty() || ::SFileReadFile(f, s.data.data(), DWORD(s.data.size()), &read, nullptr)) {
            ULONGLONG offset = 0;
            if ((s.flags & MPQ_FILE_COMPRESS) && !(s.flags & MPQ_FILE_ENCRYPTED) &&
                ::SFileGetFileInfo(f, SFileInfoByteOffset, &offset, sizeof offset, nullptr)) {
                QFile raw(archive);
                if (raw.open(QIODevice::ReadOnly) && raw.seek(qint64(offset))) {
                    const QByteArray table = raw.read(4);  // the sector table's size
                    if (table.size() == 4) {
                        const quint32 skip = quint8(table[0]) | quint8(table[1]) << 8 |
                                             quint8(table[2]) << 16 | quint32(quint8(table[3])) << 24;
                        if (raw.seek(qint64(offset + skip))) {
                            const QByteArray first = raw.read(1);
                            if (first.size() == 1) s.mask = quint8(first[0]);
                        }
                    }
                }
            }
            result = s;
        }
        ::SFileCloseFile(f);
    }
    ::SFileCloseArchive(h);
    return result;
}

// The stored bytes, or "<not stored>".
inline QByteArray StoredBytes(const QString& archive, const QByteArray& name) {
    const auto s = StormRead(archive, name);
    return s ? s->data : QByteArray("<not stored>");
}

inline bool StormHas(const QString& archive, const QByteArray& name) {
    return StormRead(archive, name).has_value();
}

// An archive made by StormLib itself, holding names the program would never
// write (traversal names and the like).
inline bool StormCreate(const QString& archive, const std::vector<std::pair<QByteArray, QByteArray>>& files) {
    HANDLE h = nullptr;
    if (!::SFileCreateArchive(QFile::encodeName(archive).constData(), MPQ_CREATE_LISTFILE | MPQ_CREATE_ARCHIVE_V1,
                              64, &h))
        return false;
    bool ok = true;
    for (const auto& [name, data] : files) {
        HANDLE f = nullptr;
        ok = ok && ::SFileCreateFile(h, name.constData(), 0, DWORD(data.size()), 0, MPQ_FILE_COMPRESS, &f);
        ok = ok && (data.isEmpty() || ::SFileWriteFile(f, data.constData(), DWORD(data.size()), MPQ_COMPRESSION_ZLIB));
        ok = ok && ::SFileFinishFile(f);
    }
    return ::SFileCloseArchive(h) && ok;
}

// Delivers a drop as the platform does: the drag enters the widget (which
// makes it the drop's target when it accepts), then the drop.
inline bool Drop(QWidget* widget, QMimeData* data, Qt::DropActions actions, Qt::DropAction* action = nullptr) {
    const QPointF at(5, 5);
    QDragEnterEvent enter(at.toPoint(), actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    if (action) *action = drop.dropAction();
    return drop.isAccepted();
}

inline QMimeData* FileUrls(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
    data->setUrls(urls);
    return data;
}

// Compressible bytes of the given size.
inline QByteArray Text(int size, const QByteArray& seed = "kestrune") {
    QByteArray s;
    for (int i = 0; s.size() < size; ++i) s += seed + " line " + QByteArray::number(i) + "\r\n";
    s.truncate(size);
    return s;
}

// Records the files and addresses the program asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

}  // namespace changes

class ChangesTest : public MainWindowTest {
protected:
    QTemporaryDir scratch;

    QString Scratch(const QString& relative) const { return scratch.path() + "/" + relative; }

    QString Disk(const QString& relative, const QByteArray& bytes) {
        const QString path = Scratch(relative);
        EXPECT_TRUE(testsupport::WriteFile(path, bytes)) << path.toStdString();
        return path;
    }

    void SetUp() override {
        Start();
        Config().cfgDefaultMaxFiles = 4096;
    }

    // File > New, answered with a path in the scratch folder.
    QString NewArchive(const QString& name = "new.mpq") {
        const QString path = Scratch(name);
        answers.saveAnswers.push_back(path);
        w->mnuNew_Click();
        EXPECT_EQ(w->ArchivePath, path);
        return path;
    }

    // A writable copy of an archive, opened in the window.
    QString OpenCopy(const QString& source, const QString& name) {
        const QString path = Scratch(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(source, path));
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_TRUE(w->OpenArchive(path));
        return path;
    }

    int RowOf(const QByteArray& tag) const {
        for (int i = 0; i < w->lwModel->rowCount(); ++i)
            if (w->lwModel->Row(i).Tag == tag) return i;
        return -1;
    }

    // The rows' names, sorted, without the archive's own bookkeeping files.
    QStringList Texts() const {
        QStringList out;
        for (int i = 0; i < w->lwModel->rowCount(); ++i) out << w->lwModel->Row(i).Text;
        out.removeAll("(listfile)");
        out.removeAll("(attributes)");
        out.sort();
        return out;
    }

    void Select(const std::vector<QByteArray>& tags, const QByteArray& current = {}) {
        w->lwMPQ->clearSelection();
        for (const QByteArray& t : tags) {
            const int row = RowOf(t);
            ASSERT_GE(row, 0) << t.toStdString();
            w->lwMPQ->SetRowSelected(row, true);
        }
        const QByteArray cur = current.isEmpty() && !tags.empty() ? tags.front() : current;
        if (!cur.isEmpty())
            w->lwMPQ->selectionModel()->setCurrentIndex(w->lwModel->index(RowOf(cur), 0),
                                                        QItemSelectionModel::NoUpdate);
    }
};
