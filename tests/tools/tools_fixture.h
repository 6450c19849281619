#pragma once
// Files for the executable tools: executables and archives of given sizes
// with recognisable bytes, in a private folder.

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace toolstest {

// size bytes beginning with "MZ", no archive header anywhere.
inline QByteArray Exe(qint64 size) {
    QByteArray b(static_cast<qsizetype>(size), '\0');
    for (qsizetype i = 0; i < b.size(); ++i) b[i] = static_cast<char>('a' + i % 23);
    if (size >= 1) b[0] = 'M';
    if (size >= 2) b[1] = 'Z';
    return b;
}

// size bytes (at least 32) of a plain archive: its header at offset 0.
inline QByteArray Archive(qint64 size) {
    QByteArray b(static_cast<qsizetype>(size), '\0');
    for (qsizetype i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 7 % 251);
    b.replace(0, 4, QByteArray("MPQ\x1a", 4));
    return b;
}

// The folder's entries, hidden ones included: what a command left behind.
inline QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

class FilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.path() + "/" + name; }
    QString Make(const QString& name, const QByteArray& bytes) {
        const QString p = Path(name);
        EXPECT_TRUE(testsupport::WriteFile(p, bytes)) << p.toStdString();
        return p;
    }
};

}  // namespace toolstest
