// Times the program's own folder tree of an archive, headless:
//   bench_tree ARCHIVE
// prints the number of tree nodes, the rows of the top-level list and the
// seconds BuildFolderTree took (the tree pass and the top-level listing).
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdio>

#include "browser/filelistmodel.h"
#include "browser/frmMain.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    frmMain w(frmMain::Options{dir.path(), dir.path() + "/Kestrune.ini", {}, false});
    w.mnuExplorerStyle_Click();
    const QString archive = QString::fromLocal8Bit(argv[1]);
    QElapsedTimer t;
    t.start();
    const bool ok = w.BuildFolderTree(archive);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!ok) return 1;
    int nodes = 0;
    for (QTreeWidgetItemIterator it(w.tvMPQ); *it; ++it) ++nodes;
    std::printf("%d %d %.3f\n", nodes, w.lwModel->rowCount(), seconds);
    return 0;
}
