#pragma once
// Shared by the view tests: archives with chosen names, and the window on
// the (offscreen) screen.

#include <QPoint>
#include <QString>
#include <string>
#include <vector>

class QWidget;
class frmMain;

namespace viewtest {

// Writes an archive holding one small file under each name, with its
// "(listfile)", straight through StormLib, so that any name can be stored.
bool MakeArchive(const QString& path, const std::vector<std::string>& names);

// Shows the window and waits until it is laid out.
void ShowWindow(frmMain& w);

// A mouse event sent to w at pos, with the buttons held while it happens.
void SendMouse(QWidget* w, int type, QPoint pos, int button, int buttonsHeld);

}  // namespace viewtest
