// One small file added to an archive through the program's own add command
// (open for update, store, save, list again), headless:
//   bench_onechange ARCHIVE FILE
// opens ARCHIVE in the window first (not timed), then adds FILE at the
// archive root and prints the rows before, the rows after and the seconds
// the add command took. The new row must be there afterwards.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "app/paths.h"
#include "browser/filelistmodel.h"
#include "browser/frmMain.h"
#include "config/configuration.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    QTemporaryDir dir;
    frmMain w(frmMain::Options{dir.path(), dir.path() + "/Kestrune.ini", {}, false});
    w.resize(900, 700);
    w.show();
    QApplication::processEvents();
    Config().cfgDefaultMaxFiles = 262144;
    const QString archive = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (!w.OpenArchive(archive)) return 1;
    QApplication::processEvents();
    const int before = w.lwModel->rowCount();

    QElapsedTimer t;
    t.start();
    w.AddFiles({GetFileName(file)}, GetFolderPath(file), QString());
    QApplication::processEvents();
    const double seconds = t.nsecsElapsed() / 1e9;

    const int after = w.lwModel->rowCount();
    bool found = false;
    const QByteArray name = GetFileName(file).toUtf8();
    for (int i = 0; i < after && !found; ++i) found = w.lwModel->Row(i).Tag == name;
    if (!found) {
        std::fprintf(stderr, "the added file is not listed: %s\n", qPrintable(w.StatusText()));
        return 1;
    }
    std::printf("%d %d %.4f\n", before, after, seconds);
    return 0;
}
