#pragma once
// The About box: the program's icon, title and version, and the credits
// scrolling upwards in picCredits. Made at each opening; a click on the
// window or on the credits closes it.

#include <QDialog>
#include <QFont>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "about/credits.h"

class QLabel;

// The box the credits scroll in: one pixel up per tick, every line drawn
// again each time; what lies outside the box is clipped by it.
class CreditsBox : public QWidget {
    Q_OBJECT
public:
    explicit CreditsBox(QWidget* parent = nullptr);

    // Starts scrolling text from just below the box's bottom edge.
    void StartCredits(const QString& text, int intervalMs);
    void StopCredits();
    // One tick: the text moves up one pixel and the box is drawn again.
    void CreditsTimerProc();

    bool Running() const { return timer_.isActive(); }
    int CreditsTop() const { return top_; }
    const QStringList& CreditsLines() const { return lines_; }
    QColor CreditsForeColor() const { return fore_; }
    // The lines as the next paint draws them.
    std::vector<PlacedCreditsLine> Frame() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QTimer timer_;
    QStringList lines_;
    std::vector<CreditsLine> parsed_;
    int top_ = 0;
    QColor fore_;
};

class frmCredits : public QDialog {
    Q_OBJECT
public:
    explicit frmCredits(QWidget* parent = nullptr);
    ~frmCredits() override;

    QLabel* imgTitle = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    CreditsBox* picCredits = nullptr;

    // Fills the window with the language texts in force and starts the credits.
    void Form_Load();
    void Form_Click();
    void picCredits_Click();

    void done(int result) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
