#pragma once
// Text of settings and language files, which may be UTF-8 or the old
// Windows code page.

#include <QByteArray>
#include <QString>

// The bytes as UTF-8 when they are valid UTF-8, else as Windows-1252.
QString DecodeText(const QByteArray& bytes);
