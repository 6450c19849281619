/*
 * Builds MPQ archives on disk and drives widgets from code, so that a test can open known
 * contents, show the window and click in it without a user.
 */
#include "view_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <StormLib.h>

#include "browser/frmMain.h"

namespace viewtest {

bool MakeArchive(const QString& path, const std::vector<std::string>& names) {
    HANDLE mpq = nullptr;
    const QByteArray native = path.toLocal8Bit();
    if (!SFileCreateArchive(native.constData(), MPQ_CREATE_ARCHIVE_V1 | MPQ_CREATE_LISTFILE, 64,
                            &mpq))
        return false;
    bool ok = true;
    // Body lengths differ from name to name, so a size tells the entries apart; the first failure
    // ends the loop.
    for (size_t i = 0; i < names.size() && ok; ++i) {
        const std::string body(i + 1, 'x');  // sizes 1, 2, 3, ...
        HANDLE f = nullptr;
        ok = SFileCreateFile(mpq, names[i].c_str(), 0, static_cast<DWORD>(body.size()), 0,
                             MPQ_FILE_COMPRESS, &f) &&
             SFileWriteFile(f, body.data(), static_cast<DWORD>(body.size()), MPQ_COMPRESSION_ZLIB) &&
             SFileFinishFile(f);
    }
    // The close stands first in the expression, so the archive is closed even when a file failed.
    return SFileCloseArchive(mpq) && ok;
}

void ShowWindow(frmMain& w) {
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    QApplication::processEvents();
}

void SendMouse(QWidget* w, int type, QPoint pos, int button, int buttonsHeld) {
    QMouseEvent e(static_cast<QEvent::Type>(type), QPointF(pos), QPointF(w->mapToGlobal(pos)),
                  static_cast<Qt::MouseButton>(button), Qt::MouseButtons(buttonsHeld), Qt::NoModifier);
    // sendEvent delivers before it returns, so the event can live on the stack.
    QApplication::sendEvent(w, &e);
}

}  // namespace viewtest
