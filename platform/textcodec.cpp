/*
 * Decides whether bytes are UTF-8 and converts between Windows-1252 and text. Decode runs the
 * strict check first and falls back to the code page, which has a character for each byte and so
 * cannot fail. Both Windows-1252 directions share the kHigh table, one by index and the other by
 * search.
 */
#include "platform/textcodec.h"

#include <algorithm>
#include <iterator>

namespace textcodec {

bool IsValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;  // continuation byte first, C0/C1 overlong lead, or F5..FF
        }
        // The lead byte needs extra more bytes after it: E2 82 at the very end has n - i = 2 and
        // extra = 2, so it is cut short and refused.
        if (n - i <= extra) return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, such as E0 80 80 for 0. Two-byte forms need no test, since leads from C2
        // up give at least 0x80.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        if (cp > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

namespace {

// 0x80..0x9F; the rest of the page is Latin-1.
constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

QString FromWindows1252(QByteArrayView bytes) {
    QString out;
    out.resize(bytes.size());
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        d[i] = (c >= 0x80 && c <= 0x9F) ? QChar(kHigh[c - 0x80]) : QChar(char16_t(c));
    }
    return out;
}

std::optional<QByteArray> ToWindows1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        // Units 0x80 to 0x9F also come here, and only the five that the table maps to themselves
        // are found. Surrogate halves are not in it, so text beyond U+FFFF gives nothing.
        const char16_t* hit = std::find(std::begin(kHigh), std::end(kHigh), u);
        if (hit == std::end(kHigh)) return std::nullopt;
        // The position gives the byte: 0x201C is at index 19, so it becomes 0x93.
        out.append(static_cast<char>(0x80 + (hit - std::begin(kHigh))));
    }
    return out;
}

QString Decode(QByteArrayView bytes) {
    return IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : FromWindows1252(bytes);
}

}  // namespace textcodec
