// Times the program's own flat listing of an archive, rows built, headless:
//   bench_listing ARCHIVE [LISTFILE]
// prints the number of rows and the seconds the listing took.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "browser/filelistmodel.h"
#include "browser/frmMain.h"
#include "config/configuration.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QTemporaryDir dir;
    frmMain w(frmMain::Options{dir.path(), dir.path() + "/Kestrune.ini", {}, false});
    if (argc > 2) Config().cfgListFiles = QString::fromLocal8Bit(argv[2]) + "\r\n";
    QElapsedTimer t;
    t.start();
    w.ListArchive(QString::fromLocal8Bit(argv[1]));
    const double seconds = t.nsecsElapsed() / 1e9;
    std::printf("%d %.3f\n", w.lwModel->rowCount(), seconds);
    return 0;
}
