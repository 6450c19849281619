// The About box's credits: the line markup, the composed lines, the layout
// of a frame and the scroller's movement.
#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "about/credits.h"
#include "about/frmCredits.h"
#include "config/languages.h"
#include "support/testsupport.h"

namespace {

// Checks the credits from a marked-up line of text up to the open box. Plain and Marked build the
// result a line should parse to, without and with an accepted prefix, where size 0 stands for no
// size given. The tests then follow the data: texts are composed into lines, joined and split at
// the bars, parsed, and placed by the layout from a given top, which the scroller moves by a pixel
// a step. The last two tests open the real box, with the built-in texts loaded first because the
// expected strings are in that language.
CreditsLine Plain(const QString& text) { return {text, false, QColor(), 0}; }
CreditsLine Marked(const QString& text, QColor c, int size = 0) { return {text, true, c, size}; }

TEST(CreditsMarkup, LinesAreParsedByTheirPrefix) {
    // A prefix needs at least three whole numbers before the first "#"; if one is missing or
    // unreadable, the line stays plain text, "#" included. Out-of-range colours are accepted and
    // clamped, so 300, -5 and a number too big for 32 bits become 255, 0 and 255, while a size
    // outside 1 to 200 falls back to 0.
    const std::pair<QString, CreditsLine> cases[] = {
        {"Kestrune", Plain("Kestrune")},
        {"", Plain("")},
        {"#abc", Plain("#abc")},                                   // "#" first: no prefix
        {"0,0,128,20#Kestrune", Marked("Kestrune", QColor(0, 0, 128), 20)},
        {"128,0,0#versione 1.2", Marked("versione 1.2", QColor(128, 0, 0))},
        {"255,0,0,1#x", Marked("x", QColor(255, 0, 0), 1)},
        {"1,2,3,4,5#x", Marked("x", QColor(1, 2, 3))},              // five numbers: colour only
        {"1,2,3#a#b", Marked("a#b", QColor(1, 2, 3))},              // later "#" are text
        {"1,2,3#", Marked("", QColor(1, 2, 3))},
        {" 1, 2 ,3#x", Marked("x", QColor(1, 2, 3))},
        {"300,-5,99999999999999#x", Marked("x", QColor(255, 0, 255))},  // clamped
        {"0,0,0,0#x", Marked("x", QColor(0, 0, 0))},                // sizes outside 1..200 ignored
        {"0,0,0,201#x", Marked("x", QColor(0, 0, 0))},
        {"0,0,0,200#x", Marked("x", QColor(0, 0, 0), 200)},
        {"1,2#x", Plain("1,2#x")},                                  // too few numbers
        {"Mario #1 Rossi", Plain("Mario #1 Rossi")},                // a name, not a prefix
        {"1,2,x#y", Plain("1,2,x#y")},
        {"1,,3#y", Plain("1,,3#y")},
        {"1.5,2,3#y", Plain("1.5,2,3#y")},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(ParseCreditsLine(line), expected) << line.toStdString();
}

// An empty text gives no lines, where a bare QString::split would give one empty line. A bar at
// the end does open a last empty line, so "a||b|" has three bars and four lines.
TEST(CreditsMarkup, TheTextSplitsAtEveryBarAndAnEmptyTextHasNoLines) {
    EXPECT_EQ(SplitCreditsText("a||b|"), QStringList({"a", "", "b", ""}));
    EXPECT_EQ(SplitCreditsText(""), QStringList());
}

TEST(CreditsText, EightLinesWithoutATranslatorAndTenWithOne) {
    CreditsTexts t;
    t.title = "Kestrune";
    t.version = "Versione";
    t.thisProgramUse = "Questo programma utilizza";
    t.libraryVersion = "ShadowFlare MPQ API Library v1.08";
    t.major = 1;
    t.minor = 2;
    const QStringList base = {"0,0,128,20#Kestrune", "128,0,0#versione 1.2", "", "Questo programma utilizza",
                              "MPQDraft", "", "Questo programma utilizza", "ShadowFlare MPQ API Library v1.08"};
    EXPECT_EQ(ComposeCreditsLines(t), base);
    // A translator adds a blank line and the name, so the ten lines are joined by nine bars.
    t.langAuthor = "Traduzione: Mario";
    EXPECT_EQ(ComposeCreditsLines(t), base + QStringList({"", "Traduzione: Mario"}));
    EXPECT_EQ(SplitCreditsText(ComposeCreditsText(t)).size(), 10);
    // The capital of the language text is kept here; the credits line above has it in lower case.
    EXPECT_EQ(VersionText("Versione", 1, 2), "Versione 1.2");
}

TEST(CreditsText, TheLibraryNamesItsVersion) {
    EXPECT_FALSE(LibraryVersionText().isEmpty());
}

TEST(CreditsLayout, EachLineIsCentredInItsOwnSizeAndColour) {
    QFont font;
    font.setPointSize(12);
    const std::vector<CreditsLine> lines = {ParseCreditsLine("0,0,128,20#Kestrune"),
                                            ParseCreditsLine("255,0,0,1#x"), ParseCreditsLine("plain"),
                                            ParseCreditsLine("")};
    const std::vector<PlacedCreditsLine> frame = LayoutCredits(lines, font, Qt::darkGreen, 99, 300);
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(frame[0].font.pointSize(), 20);
    EXPECT_EQ(frame[0].color, QColor(0, 0, 128));
    EXPECT_EQ(frame[1].font.pointSize(), 1);
    EXPECT_EQ(frame[1].color, QColor(255, 0, 0));
    EXPECT_EQ(frame[2].font.pointSize(), 12);  // back at the box's own size
    EXPECT_EQ(frame[2].color, QColor(Qt::darkGreen));
    // Running top of the next line: it starts at the 99 passed in and grows by the real height of
    // the line just placed, since sizes 20, 1 and 12 make uneven rows. The empty line still takes
    // up its height, and having no width it sits at x 150.
    qreal y = 99;
    for (const PlacedCreditsLine& p : frame) {
        const QFontMetricsF fm(p.font);
        EXPECT_DOUBLE_EQ(p.topLeft.x(), (300 - fm.horizontalAdvance(p.text)) / 2) << p.text.toStdString();
        EXPECT_DOUBLE_EQ(p.topLeft.y(), y);
        EXPECT_DOUBLE_EQ(p.height, fm.height());
        y += p.height;
    }
    EXPECT_TRUE(LayoutCredits({}, font, Qt::black, 0, 300).empty());
}

TEST(CreditsScroll, TopMovesUpAPixelAndWrapsBelowTheBox) {
    struct Case {
        int top, lines;
        qreal firstHeight;
        int expected;
    };
    // The top after the move is what gets compared with the limit. With 8 lines of 21 the limit is
    // -176.4: -175 goes to -176 and stays, while -176 would go to -177 and so returns to the box
    // height of 200.
    const Case cases[] = {
        {200, 8, 21, 199},
        {-175, 8, 21, -176},   // wraps below -(7 x 1.2 x 21) = -176.4
        {-176, 8, 21, 200},
        {-225, 10, 21, -226},  // a translator: n = 9, wraps below -226.8
        {-226, 10, 21, 200},
        {0, 1, 21, 200},       // one line wraps as soon as it leaves the top
        {50, 0, 21, 50},       // nothing to scroll
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextCreditsTop(c.top, c.lines, c.firstHeight, 200), c.expected) << c.top << "/" << c.lines;
}

TEST(AboutBox, ShowsTitleAndVersionAndScrollsFromTheBottom) {
    LoadLanguage(QString());
    // The guarded pointer turns null when the box is deleted, which is how the end of the test
    // sees that closing freed it.
    QPointer<frmCredits> about = new frmCredits;
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
    EXPECT_EQ(about->lblTitle->text(), "Kestrune");
    EXPECT_EQ(about->lblVersion->text(), "Versione 1.2");
    // Dividing by 1.25 puts the version at 80% of the title's width, cut to whole pixels: a width
    // of 101 gives 80.
    EXPECT_EQ(about->lblVersion->x(), about->lblTitle->x() + static_cast<int>(about->lblTitle->width() / 1.25));
    CreditsBox* box = about->picCredits;
    EXPECT_TRUE(box->Running());
    EXPECT_EQ(box->CreditsLines().size(), 8);  // the built-in texts name no translator
    EXPECT_EQ(box->CreditsLines()[1], "128,0,0#versione 1.2");
    EXPECT_EQ(box->CreditsTop(), box->height());

    // Stopped first so that the timer cannot add steps of its own to the one made by hand below.
    box->StopCredits();
    box->CreditsTimerProc();
    const std::vector<PlacedCreditsLine> frame = box->Frame();
    EXPECT_EQ(frame[0].topLeft.y(), box->height() - 1);  // only its top row shows
    EXPECT_EQ(frame[0].font.pointSize(), 20);
    box->grab();  // paints without trouble

    // A click on the labels does nothing; one on the credits closes the box.
    QTest::mouseClick(about->lblTitle, Qt::LeftButton);
    EXPECT_TRUE(about->isVisible());
    QTest::mouseClick(box, Qt::LeftButton);
    // Closing merely posts the deletion, and no event loop runs here to carry it out, so it is
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(about.isNull());
}

TEST(AboutBox, AClickOnTheWindowClosesIt) {
    LoadLanguage(QString());
    // On the stack and without delete-on-close, so the box can still be asked about its state
    // after it has closed.
    frmCredits about;
    about.show();
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(about.isVisible());
    EXPECT_FALSE(about.picCredits->Running());
}

}  // namespace
