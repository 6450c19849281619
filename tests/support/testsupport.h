#pragma once
// Small helpers shared by the test binaries.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

// Readable Qt values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toStdString() << '"';
}

namespace testsupport {

// Points every persistent store (registry store, user configuration) into a
// private temporary folder, so tests never touch the real user's files.
void InstallTestEnvironment();

// Path of a file in tests/data (the real-world archives and other fixtures).
QString Fixture(const QString& name);

// Writes bytes to path (creating folders); returns false on failure.
bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// Runs a program with args and returns its standard output; exitCode gets
// its status (-1 when it could not run).
QByteArray Run(const QString& program, const QStringList& args, int* exitCode = nullptr,
               const QString& workDir = QString());

}  // namespace testsupport
