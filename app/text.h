#pragma once
// Text of settings and language files, which may be UTF-8 or the old
// Windows code page.

#include <QByteArray>
#include <QString>
#include <optional>

// The bytes as UTF-8 when they are valid UTF-8, else as Windows-1252.
QString DecodeText(const QByteArray& bytes);

// text in the encoding that like is shown in: UTF-8 when like is valid UTF-8
// (an empty like included), else Windows-1252. Nothing when text holds a
// character Windows-1252 lacks.
std::optional<QByteArray> EncodeTextLike(const QByteArray& like, const QString& text);

// The bytes of a name shown from oldBytes and edited into newText: the
// edited middle is encoded as the old name was shown, and what the edit
// left alone at the start and the end keeps its bytes. Nothing when the new
// text cannot be written so that it shows as newText again.
std::optional<QByteArray> EditedBytes(const QByteArray& oldBytes, const QString& newText);
