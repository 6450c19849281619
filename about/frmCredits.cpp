/*
 * Runs the credits animation and the dialog around it. The dialog's constructor builds the labels
 * and the box, then Form_Load fills them and hands the composed text to StartCredits, which parses
 * it once and starts the timer. Each tick moves top_ and asks for a repaint, and paintEvent lays
 * the lines out afresh from top_. A click on the box reaches the dialog through the clicked
 * signal, and closing the dialog stops the timer.
 */
#include "about/frmCredits.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "app/program.h"
#include "app/prompts.h"
#include "config/languages.h"

namespace {
const int kCreditsInterval = 40;  // ms: 25 pixels a second
}

CreditsBox::CreditsBox(QWidget* parent) : QWidget(parent) {
    setObjectName("picCredits");
    // paintEvent draws text only; Qt fills the background before it, which wipes out the frame
    // drawn before.
    setAutoFillBackground(true);
    QFont f(QStringLiteral("Comic Sans MS"));
    f.setPointSize(12);
    f.setItalic(true);
    setFont(f);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &CreditsBox::CreditsTimerProc);
}

void CreditsBox::StartCredits(const QString& text, int intervalMs) {
    lines_ = SplitCreditsText(text);
    parsed_.clear();
    parsed_.reserve(lines_.size());
    for (const QString& line : lines_) parsed_.push_back(ParseCreditsLine(line));
    top_ = height();
    // Taken once per start: a palette changed later does not recolour lines that are already
    // scrolling.
    fore_ = palette().color(QPalette::WindowText);
    timer_.start(intervalMs);
}

void CreditsBox::StopCredits() { timer_.stop(); }

void CreditsBox::CreditsTimerProc() {
    // The wrap test measures the first line in the box's own font.
    const qreal firstHeight = QFontMetricsF(font(), this).height();
    top_ = NextCreditsTop(top_, static_cast<int>(parsed_.size()), firstHeight, height());
    update();
}

std::vector<PlacedCreditsLine> CreditsBox::Frame() const {
    return LayoutCredits(parsed_, font(), fore_, top_, width(), this);
}

void CreditsBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (const PlacedCreditsLine& line : Frame()) {
        // Each line stands below the one before, so the first at or under the bottom edge ends the
        // loop; lines above the top are only skipped, since later ones may show.
        if (line.topLeft.y() >= height()) break;
        if (line.topLeft.y() + line.height <= 0 || line.text.isEmpty()) continue;
        p.setFont(line.font);
        p.setPen(line.color);
        const QFontMetricsF fm(line.font, this);
        // drawText takes the baseline, so the ascent is added to the line's top.
        p.drawText(QPointF(line.topLeft.x(), line.topLeft.y() + fm.ascent()), line.text);
    }
}

void CreditsBox::mousePressEvent(QMouseEvent* event) {
    // An accepted press does not go on to the dialog, whose own mousePressEvent would close it as
    // well.
    event->accept();
    emit clicked();
}

frmCredits::frmCredits(QWidget* parent) : QDialog(parent) {
    setObjectName("frmCredits");
    setWindowTitle(ProgramTitle());
    setFixedSize(400, 320);

    imgTitle = new QLabel(this);
    imgTitle->setObjectName("imgTitle");
    imgTitle->setGeometry(16, 14, 32, 32);
    lblTitle = new QLabel(this);
    lblTitle->setObjectName("lblTitle");
    QFont title(QStringLiteral("Verdana"));
    title.setPointSizeF(15.75);
    title.setBold(true);
    lblTitle->setFont(title);
    lblTitle->move(60, 12);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    QFont version(QStringLiteral("Verdana"));
    version.setPointSizeF(8.25);
    version.setBold(true);
    lblVersion->setFont(version);
    // Only the window and the credits close the box on a click.
    for (QLabel* l : {imgTitle, lblTitle, lblVersion}) l->setAttribute(Qt::WA_NoMousePropagation);

    picCredits = new CreditsBox(this);
    picCredits->setGeometry(16, 70, 368, 234);
    QPalette pal = picCredits->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    picCredits->setPalette(pal);
    connect(picCredits, &CreditsBox::clicked, this, &frmCredits::picCredits_Click);

    // Comes last because StartCredits reads the box's height and text colour, both set above.
    Form_Load();
}

// The box is a child widget and still exists here; Qt deletes it after this body.
frmCredits::~frmCredits() { picCredits->StopCredits(); }

void frmCredits::Form_Load() {
    QIcon icon = windowIcon();
    if (icon.isNull()) icon = QApplication::windowIcon();
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    imgTitle->setPixmap(icon.pixmap(32, 32));

    lblTitle->setText(ProgramTitle());
    lblTitle->adjustSize();
    lblVersion->setText(VersionText(Lang().strVersion, kVersionMajor, kVersionMinor));
    lblVersion->adjustSize();
    // Needs the title's adjusted size: a title 200 wide at x 60 puts the version at 60 + 160 =
    // 220.
    lblVersion->move(lblTitle->x() + static_cast<int>(lblTitle->width() / 1.25),
                     lblTitle->y() + lblTitle->height());

    CreditsTexts texts;
    texts.title = ProgramTitle();
    texts.version = Lang().strVersion;
    texts.thisProgramUse = Lang().strThisProgramUse;
    texts.libraryVersion = LibraryVersionText();
    texts.langAuthor = Lang().strLangAuthor;
    texts.major = kVersionMajor;
    texts.minor = kVersionMinor;
    picCredits->StartCredits(ComposeCreditsText(texts), kCreditsInterval);
}

void frmCredits::Form_Click() { close(); }
void frmCredits::picCredits_Click() { close(); }

// QDialog ends accept, reject and the closing of a visible dialog through here, so the timer does
// not keep ticking for a hidden window.
void frmCredits::done(int result) {
    picCredits->StopCredits();
    QDialog::done(result);
}

void frmCredits::mousePressEvent(QMouseEvent* event) {
    event->accept();
    Form_Click();
}
