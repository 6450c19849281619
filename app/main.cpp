#include <QApplication>
#include <QStringList>

#include <cstdlib>
#include <unistd.h>

#include "app/program.h"
#include "app/startup.h"
#include "browser/frmMain.h"

int main(int argc, char** argv) {
    // Where the program was started: a relative archive path on the command
    // line names a file from here, whatever the working folder becomes.
    char* startFolder = ::getcwd(nullptr, 0);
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
    frmMain::Options options{QString(), QString(), args, true};
    if (startFolder) options.startFolder = QString::fromLocal8Bit(startFolder);
    std::free(startFolder);
    frmMain window(options);
    window.show();
    return app.exec();
}
