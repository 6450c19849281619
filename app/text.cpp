#include "app/text.h"

#include <algorithm>

#include "platform/textcodec.h"

QString DecodeText(const QByteArray& bytes) { return textcodec::Decode(bytes); }

std::optional<QByteArray> EncodeTextLike(const QByteArray& like, const QString& text) {
    if (textcodec::IsValidUtf8(like)) return text.toUtf8();
    return textcodec::ToWindows1252(text);
}

std::optional<QByteArray> EditedBytes(const QByteArray& oldBytes, const QString& newText) {
    const bool utf8 = textcodec::IsValidUtf8(oldBytes);
    const QString oldText = utf8 ? QString::fromUtf8(oldBytes) : textcodec::FromWindows1252(oldBytes);
    const qsizetype most = std::min(oldText.size(), newText.size());
    // The unchanged start and end, in whole characters.
    qsizetype head = 0;
    while (head < most && oldText[head] == newText[head]) ++head;
    if (head > 0 && oldText[head - 1].isHighSurrogate()) --head;
    qsizetype tail = 0;
    while (tail < most - head && oldText[oldText.size() - 1 - tail] == newText[newText.size() - 1 - tail])
        ++tail;
    if (tail > 0 && oldText[oldText.size() - tail].isLowSurrogate()) --tail;
    // Windows-1252 has one byte per character; valid UTF-8 goes back to the
    // same bytes.
    const qsizetype headBytes = utf8 ? oldText.left(head).toUtf8().size() : head;
    const qsizetype tailBytes = utf8 ? oldText.right(tail).toUtf8().size() : tail;
    const QString middle = newText.mid(head, newText.size() - head - tail);
    const std::optional<QByteArray> encoded =
        utf8 ? std::optional<QByteArray>(middle.toUtf8()) : textcodec::ToWindows1252(middle);
    if (!encoded) return std::nullopt;
    QByteArray out = oldBytes.left(headBytes) + *encoded + oldBytes.right(tailBytes);
    // A Windows-1252 name that lost the bytes that made it so would be shown
    // as UTF-8, as other text.
    if (DecodeText(out) != newText) return std::nullopt;
    return out;
}
