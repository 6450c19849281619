// The program's own adding and extraction, headless:
//   bench_changes makefiles FOLDER COUNT   writes COUNT small files
//   bench_changes add ARCHIVE FOLDER       AddFiles of every file below FOLDER
//                                          into a new archive
//   bench_changes extract ARCHIVE DEST     ExtractFiles of every listed entry
// add and extract print the number of files and the seconds the call took.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "app/paths.h"
#include "browser/filelistmodel.h"
#include "browser/frmMain.h"
#include "config/configuration.h"

namespace {

int MakeFiles(const QString& folder, int count) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(QStringLiteral("%1/file%2.txt").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray body;
        for (int j = 0; j < 4 + i % 8; ++j) body += "small file " + QByteArray::number(i) + " line " + QByteArray::number(j) + "\n";
        f.write(body);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString a = QString::fromLocal8Bit(argv[2]);
    const QString b = QString::fromLocal8Bit(argv[3]);
    if (mode == "makefiles") return MakeFiles(a, b.toInt());

    QTemporaryDir dir;
    frmMain w(frmMain::Options{dir.path(), dir.path() + "/Kestrune.ini", {}, false});
    Config().cfgDefaultMaxFiles = 16384;
    QElapsedTimer t;
    int files = 0;
    if (mode == "add") {
        // As after File > New: an empty file that the first add makes an archive.
        QFile(a).open(QIODevice::WriteOnly | QIODevice::Truncate);
        w.ArchivePath = a;
        const QString prefix = b.endsWith('/') ? b : b + '/';
        QStringList names = FindFiles(b, "*", kAttrHidden | kAttrSystem, true, QString(QChar(0))).split(QChar(0));
        names.removeAll(QString());
        for (QString& n : names) n = n.mid(prefix.size());
        files = names.size();
        t.start();
        w.AddFiles(names, b, QString());
    } else if (mode == "extract") {
        if (!w.OpenArchive(a)) return 1;
        std::vector<QByteArray> tags;
        for (int i = 0; i < w.lwModel->rowCount(); ++i) tags.push_back(w.lwModel->Row(i).Tag);
        files = static_cast<int>(tags.size());
        QDir().mkpath(b);
        t.start();
        w.ExtractFiles(tags, b);
    } else {
        return 2;
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    std::printf("%d %.4f\n", files, seconds);
    std::fprintf(stderr, "%s\n", qPrintable(w.StatusText()));
    return 0;
}
