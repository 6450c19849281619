#pragma once
// Byte text of unknown encoding, as settings and language files hold it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace textcodec {

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(QByteArrayView bytes);

// Windows-1252 to text. The five bytes the code page leaves undefined map to
// the C1 control of the same number, as Windows itself does.
QString FromWindows1252(QByteArrayView bytes);

// Text to Windows-1252, the reverse of FromWindows1252; nothing when the
// text holds a character the code page lacks.
std::optional<QByteArray> ToWindows1252(const QString& text);

// UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString Decode(QByteArrayView bytes);

}  // namespace textcodec
