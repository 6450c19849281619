// The main window and its configuration dialog: loaded hidden at start-up,
// shown on the language page on a first run, loaded afresh after the close
// box.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <functional>

#include "browser/frmMain.h"
#include "configdialog_fixture.h"

namespace {

// Once the dialog shows modally, runs inspect on it and closes it with the
// close box. Gives up after a few seconds (closing every modal window), so
// a dialog that never shows cannot hang the test. Returns whether it
// showed.
class WhenShown {
public:
    explicit WhenShown(std::function<void(frmConfig*)> inspect) : inspect_(std::move(inspect)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    bool Showed() const { return showed_; }

private:
    void Poll() {
        if (auto* dlg = qobject_cast<frmConfig*>(QApplication::activeModalWidget());
            dlg && dlg->isVisible()) {
            showed_ = true;
            timer_.stop();
            inspect_(dlg);
            dlg->close();
            return;
        }
        if (++polls_ > 250) {
            timer_.stop();
            while (QWidget* w = QApplication::activeModalWidget()) w->close();
        }
    }
    std::function<void(frmConfig*)> inspect_;
    QTimer timer_;
    int polls_ = 0;
    bool showed_ = false;
};

class StartupTest : public ConfigDialogTest {
protected:
    std::unique_ptr<frmMain> w;
    void TearDown() override {
        w.reset();
        ConfigDialogTest::TearDown();
    }
    void Start(bool showFirstRun) {
        w = std::make_unique<frmMain>(frmMain::Options{programFolder(), ini(), {}, showFirstRun});
    }
};

TEST_F(StartupTest, AFirstRunShowsTheDialogOnTheLanguagePage) {
    int tab = 0;
    bool languagePageShown = false;
    WhenShown closer([&](frmConfig* dlg) {
        tab = dlg->SelectedTab();
        languagePageShown = !dlg->picLanguage->isHidden() && dlg->picGeneral->isHidden();
    });
    Start(true);
    ASSERT_TRUE(closer.Showed());
    EXPECT_EQ(tab, 4);
    EXPECT_TRUE(languagePageShown);
    ASSERT_NE(w->ConfigDialog, nullptr);
    EXPECT_EQ(w->ConfigDialog->parentWidget(), w.get());
    EXPECT_TRUE(w->ConfigDialog->isHidden());
    // The seven first-run rules were loaded by the dialog.
    EXPECT_EQ(Config().cfgExtensions.size(), 7u);
}

TEST_F(StartupTest, ALaterStartLoadsTheDialogHidden) {
    StoreRules({".mp3,0,0"});
    WhenShown closer([](frmConfig*) {});
    Start(true);
    QApplication::processEvents();
    EXPECT_FALSE(closer.Showed());
    EXPECT_EQ(Rules(), QStringList({".mp3,0,0"}));
    EXPECT_EQ(w->ConfigDialog->lstExtensions->count(), 1);
}

TEST_F(StartupTest, TheMenuShowsTheDialogLoadedAfreshAfterTheCloseBox) {
    StoreRules({".mp3,0,0"});
    Start(false);
    frmConfig* dlg = w->ConfigDialog;
    dlg->txtExtension->setText("ogg");
    dlg->cmdAdd_Click();
    dlg->SelectTab(3);
    dlg->close();
    EXPECT_EQ(Rules(), QStringList({".mp3,0,0", ".ogg,0,0"}));  // in force, unstored

    QStringList shownRules;
    int tab = 0;
    WhenShown closer([&](frmConfig* shown) {
        shownRules = Rules();
        tab = shown->SelectedTab();
    });
    w->mnuConfig_Click();
    ASSERT_TRUE(closer.Showed());
    EXPECT_EQ(shownRules, QStringList({".mp3,0,0"}));
    EXPECT_EQ(tab, 1);
}

TEST_F(StartupTest, TheMenuShowsTheDialogAsOkLeftIt) {
    Start(false);
    frmConfig* dlg = w->ConfigDialog;
    dlg->SelectTab(2);
    dlg->txtExtension->setText("ogg");
    dlg->cmdAdd_Click();
    dlg->cmdOK_Click();

    int tab = 0;
    WhenShown closer([&](frmConfig* shown) { tab = shown->SelectedTab(); });
    w->mnuConfig_Click();
    ASSERT_TRUE(closer.Showed());
    EXPECT_EQ(tab, 2);
    EXPECT_EQ(Stored("Ext8"), ".ogg,0,0");  // after the seven first-run rules
}

}  // namespace
