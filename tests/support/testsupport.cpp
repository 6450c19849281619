/*
 * Gives the tests a private environment, fixture paths, whole-file reads and writes, and a way to
 * run a program and collect its output.
 */
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "app/registry.h"

namespace testsupport {

void InstallTestEnvironment() {
    // Static, so that the folder lasts until the process ends; a plain local would be deleted on
    // return while the variables still point into it.
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("TEMP", (home.path() + "/temp").toLocal8Bit());
    QDir().mkpath(home.path() + "/temp");
    QStandardPaths::setTestModeEnabled(true);
    SetRegistryStoreFile(home.path() + "/registry.dat");
}

QString Fixture(const QString& name) {
    return QStringLiteral(KESTRUNE_TEST_DATA) + "/" + name;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QByteArray Run(const QString& program, const QStringList& args, int* exitCode,
               const QString& workDir) {
    QProcess p;
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        if (exitCode) *exitCode = -1;
        return {};
    }
    // End of input lets a program that reads standard input finish instead of waiting.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // A crash is reported as -1, the same as a failed start.
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

}  // namespace testsupport
