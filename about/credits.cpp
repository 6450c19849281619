/*
 * Composes the credits as one text with "|" between its lines, reads the colour and size prefix
 * off each line, and works out where the lines of a frame stand and where the next frame starts.
 * ComposeCreditsLines writes the same prefixes that ParseCreditsLine reads, so a change to the
 * format has to be made in both. Nothing here keeps state between calls: the caller passes in the
 * parsed lines and the current top.
 */
#include "about/credits.h"

#include <QFontMetricsF>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/archivelib.h"

namespace {

// A whole number: blanks around it allowed, an optional sign, digits.
// Values beyond the int range saturate, which clamping makes harmless.
bool ParseWholeNumber(QStringView text, int* value) {
    text = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i >= text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9') return false;
        // Capped after each digit, so v * 10 cannot overflow however long the number is; the cap
        // is still far beyond int, so the last clamp gives INT_MAX or INT_MIN.
        v = std::min<long long>(v * 10 + (c.unicode() - u'0'), 1LL << 40);
    }
    if (negative) v = -v;
    *value = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return true;
}

}  // namespace

CreditsLine ParseCreditsLine(const QString& line) {
    CreditsLine plain;
    plain.text = line;
    // Only the first "#" ends the prefix: "0,0,128#a#b" shows "a#b".
    const qsizetype hash = line.indexOf(u'#');
    if (hash < 1) return plain;

    const QList<QStringView> parts = QStringView(line).left(hash).split(u',');
    if (parts.size() < 3) return plain;
    std::vector<int> numbers;
    for (QStringView part : parts) {
        int v = 0;
        if (!ParseWholeNumber(part, &v)) return plain;
        numbers.push_back(v);
    }

    CreditsLine marked;
    marked.text = line.mid(hash + 1);
    marked.hasColor = true;
    marked.color = QColor(std::clamp(numbers[0], 0, 255), std::clamp(numbers[1], 0, 255),
                          std::clamp(numbers[2], 0, 255));
    // A colour out of range is clamped, but a size out of range is dropped: "300,0,0,201#x" gives
    // red 255 and pointSize 0.
    if (numbers.size() == 4 && numbers[3] >= kCreditsMinPointSize &&
        numbers[3] <= kCreditsMaxPointSize)
        marked.pointSize = numbers[3];
    return marked;
}

QStringList SplitCreditsText(const QString& text) {
    // Splitting an empty text would give one empty line instead of none.
    if (text.isEmpty()) return {};
    return text.split(u'|', Qt::KeepEmptyParts);
}

QString VersionText(const QString& strVersion, int major, int minor) {
    return QStringLiteral("%1 %2.%3").arg(strVersion).arg(major).arg(minor);
}

QStringList ComposeCreditsLines(const CreditsTexts& t) {
    QStringList lines = {
        QStringLiteral("0,0,128,20#") + t.title,
        QStringLiteral("128,0,0#") + VersionText(t.version.toLower(), t.major, t.minor),
        QString(),
        t.thisProgramUse,
        QStringLiteral("MPQDraft"),
        QString(),
        t.thisProgramUse,
        t.libraryVersion,
    };
    if (!t.langAuthor.isEmpty()) {
        lines << QString() << t.langAuthor;
    }
    return lines;
}

QString ComposeCreditsText(const CreditsTexts& t) { return ComposeCreditsLines(t).join(u'|'); }

QString LibraryVersionText() {
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    const int result = mpq::SFMpqGetVersionString2(buffer, 255);
    if (result < 1) return QString();
    // One is taken off the returned count, and strnlen stops at the first zero byte, so a large
    // result cannot reach past the buffer.
    const int length = std::min<int>(result - 1, static_cast<int>(::strnlen(buffer, 255)));
    return QString::fromLatin1(buffer, length);
}

std::vector<PlacedCreditsLine> LayoutCredits(const std::vector<CreditsLine>& lines,
                                             const QFont& font, const QColor& fore, qreal top,
                                             qreal width, const QPaintDevice* device) {
    std::vector<PlacedCreditsLine> placed;
    placed.reserve(lines.size());
    qreal y = top;
    for (const CreditsLine& line : lines) {
        PlacedCreditsLine p;
        p.text = line.text;
        p.color = line.hasColor ? line.color : fore;
        p.font = font;
        if (line.pointSize > 0) p.font.setPointSize(line.pointSize);
        // Measured in the line's own size, so each line is centred as drawn.
        const QFontMetricsF fm = device ? QFontMetricsF(p.font, device) : QFontMetricsF(p.font);
        // Text wider than width gets a negative x and sticks out equally on both sides: 400 in 368
        // starts at -16.
        p.topLeft = QPointF((width - fm.horizontalAdvance(p.text)) / 2, y);
        p.height = fm.height();
        y += p.height;
        placed.push_back(std::move(p));
    }
    return placed;
}

int NextCreditsTop(int top, int lineCount, qreal firstLineHeight, int boxHeight) {
    if (lineCount <= 0) return top;
    const int next = top - 1;
    // With 11 lines and a height of 20 the limit is -240: top -239 still moves to -240, and the
    // tick after that returns boxHeight.
    if (next < -((lineCount - 1) * 1.2 * firstLineHeight)) return boxHeight;
    return next;
}
