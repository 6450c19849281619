/*
 * Gives each test its own temporary folder and a window that exists only once Start runs, so
 * stored settings must be written before that call.
 */
#pragma once
// A main window over a private program folder and settings file.

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "app/ini.h"
#include "app/prompts.h"
#include "browser/frmMain.h"
#include "support/testsupport.h"

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedPrompts answers;
    ScopedPrompts scoped{&answers};
    // Declared last, so it is destroyed first, while the prompts object and the folder it was
    // started with still exist.
    std::unique_ptr<frmMain> w;

    QString programFolder() const { return dir.path(); }
    QString ini() const { return dir.path() + "/Kestrune.ini"; }

    void Start(const QStringList& args = {}) {
        w = std::make_unique<frmMain>(
            frmMain::Options{programFolder(), ini(), args, false});
    }
    void Setting(const QString& key, const QString& value) {
        WriteIni("Setting", key, value, ini());
    }
};
