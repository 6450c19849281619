#include <QApplication>
#include <QStringList>

#include <cstdlib>
#include <unistd.h>

#include "app/program.h"
#include "app/startup.h"
#include "browser/frmMain.h"

int main(int argc, char** argv) {
    // The manifest beside the program; after writing it the program starts
    // again with the same arguments, once.
    const bool relaunched = std::getenv(kRelaunchMarker) != nullptr;
    const QString exe = ProgramFilePath();
    if (PrepareManifest(exe, relaunched) == StartupAction::Relaunch) {
        ::setenv(kRelaunchMarker, "1", 1);
        const QByteArray path = exe.toLocal8Bit();
        ::execv(path.constData(), argv);
        // Could not start again: go on in this instance.
    }
    ::unsetenv(kRelaunchMarker);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrune"));
    QStringList args = QApplication::arguments();
    args.removeFirst();
    frmMain window(frmMain::Options{QString(), QString(), args, true});
    window.show();
    return app.exec();
}
