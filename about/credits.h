#pragma once
// The About box's credits: composing the text, reading its line markup and
// laying out one frame of the scroller. No widget is needed here.
//
// The credits are one text of lines separated by "|". A line is plain text,
// or "R,G,B#text" (its colour) or "R,G,B,Size#text" (its colour and, for
// that line alone, its size in points); with five or more numbers only the
// colour counts. The prefix counts only when the "#" is not the first
// character and everything before it is three or more whole numbers
// separated by ","; any other line is drawn whole as plain text.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <vector>

class QPaintDevice;

struct CreditsLine {
    QString text;
    bool hasColor = false;
    QColor color;       // when hasColor; each part clamped to 0..255
    int pointSize = 0;  // 1..200 when set; 0: the box's own size
    bool operator==(const CreditsLine&) const = default;
};

inline constexpr int kCreditsMinPointSize = 1;
inline constexpr int kCreditsMaxPointSize = 200;

CreditsLine ParseCreditsLine(const QString& line);

// The lines of a credits text, empty ones kept; none for an empty text.
QStringList SplitCreditsText(const QString& text);

struct CreditsTexts {
    QString title;           // the program's title
    QString version;         // strVersion, "Versione"
    QString thisProgramUse;  // strThisProgramUse
    QString libraryVersion;  // the archive library's version text
    QString langAuthor;      // strLangAuthor; "" when the language names none
    int major = 0;
    int minor = 0;
};

// The credits lines in order: the title, the version, what the program uses,
// and the translator when there is one. Joined by "|" for the scroller.
QStringList ComposeCreditsLines(const CreditsTexts& t);
QString ComposeCreditsText(const CreditsTexts& t);

// strVersion, a blank, major "." minor: "Versione 1.2".
QString VersionText(const QString& strVersion, int major, int minor);

// The archive library's version text (empty when it gives none).
QString LibraryVersionText();

// One line of a frame, where it is drawn.
struct PlacedCreditsLine {
    QString text;
    QColor color;
    QFont font;
    QPointF topLeft;  // left end of the text, top of the line
    qreal height = 0; // how far the line moves the next one down
};

// Lays out the lines of one frame: the first line's top at top, each line
// centred in its own font across width, the next one just below it. Lines
// without a colour take fore; lines without a size take font. Measured for
// device (nullptr: the screen).
std::vector<PlacedCreditsLine> LayoutCredits(const std::vector<CreditsLine>& lines,
                                             const QFont& font, const QColor& fore, qreal top,
                                             qreal width, const QPaintDevice* device = nullptr);

// One tick of the scroller: top moves up one pixel, and once it has gone
// beyond (lineCount - 1) x 1.2 x firstLineHeight above the box the text
// starts again just below the box (at boxHeight). With no lines top stays.
int NextCreditsTop(int top, int lineCount, qreal firstLineHeight, int boxHeight);
