// Times the program's own flat listing of an archive, rows built, in a
// shown (offscreen) window, up to the list painted:
//   bench_listing ARCHIVE [--clicks]
// prints the rows, how many of them are unnamed ("~unknowns"), the seconds
// the listing took and, with --clicks, the slowest of three column clicks
// (size, name, name again), each up to the list painted, with two rows
// selected and one current; the clicks must keep both on their rows.
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "browser/filelistmodel.h"
#include "browser/frmMain.h"
#include "browser/widgets.h"
#include "config/configuration.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const bool clicks = argc > 2 && std::strcmp(argv[2], "--clicks") == 0;
    QTemporaryDir dir;
    frmMain w(frmMain::Options{dir.path(), dir.path() + "/Kestrune.ini", {}, false});
    w.resize(900, 700);
    w.show();
    QApplication::processEvents();
    w.ArchivePath = QString::fromLocal8Bit(argv[1]);

    QElapsedTimer t;
    t.start();
    w.ListArchive(w.ArchivePath);
    QApplication::processEvents();
    const double seconds = t.nsecsElapsed() / 1e9;
    const int rows = w.lwModel->rowCount();
    int unknowns = 0;
    for (int i = 0; i < rows; ++i)
        if (w.lwModel->Row(i).Tag.contains("~unknowns")) ++unknowns;

    double slowest = 0;
    if (clicks && rows > 10) {
        w.lwMPQ->SetRowSelected(3, true);
        w.lwMPQ->SetRowSelected(rows / 2, true);
        w.lwMPQ->selectionModel()->setCurrentIndex(w.lwModel->index(rows / 2, 0), QItemSelectionModel::NoUpdate);
        const QByteArray current = w.lwModel->Row(rows / 2).Tag;
        const QByteArray other = w.lwModel->Row(3).Tag;
        for (int column : {3, 1, 1}) {
            t.restart();
            w.lwMPQ_ColumnClick(column);
            QApplication::processEvents();
            slowest = std::max(slowest, t.nsecsElapsed() / 1e9);
        }
        const std::vector<int> selected = w.lwMPQ->SelectedRows();
        bool kept = w.lwMPQ->CurrentRow() >= 0 && w.lwModel->Row(w.lwMPQ->CurrentRow()).Tag == current &&
                    selected.size() == 2;
        for (int r : selected) kept = kept && (w.lwModel->Row(r).Tag == current || w.lwModel->Row(r).Tag == other);
        if (!kept) {
            std::fprintf(stderr, "sorting lost the selection or the current row\n");
            return 1;
        }
    }
    std::printf("%d %d %.4f %.4f\n", rows, unknowns, seconds, slowest);
    return 0;
}
