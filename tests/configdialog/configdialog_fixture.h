/*
 * Points the settings path and the registry store into a temporary folder before a test, and puts
 * the earlier registry store back afterwards. A test writes its settings and language files first
 * and then calls Open, because the dialog takes its values from disk when it is built. From there
 * the helpers read three things apart: the rules in force through Config(), the values in the
 * settings file, and the texts in the list widgets.
 */
#pragma once
// A configuration dialog over a private program folder, settings file and
// registry store.

#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "app/ini.h"
#include "app/prompts.h"
#include "app/registry.h"
#include "config/configuration.h"
#include "config/frmConfig.h"
#include "support/testsupport.h"

class ConfigDialogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedPrompts answers;
    // Holds a pointer to answers, so it must be declared after it: members are destroyed in
    // reverse order, and this one has to go first.
    ScopedPrompts scoped{&answers};
    std::unique_ptr<frmConfig> dlg;
    QString savedStore_;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        IniPath() = ini();
        savedStore_ = RegistryStoreFile();
        SetRegistryStoreFile(dir.path() + "/registry.dat");
    }
    void TearDown() override {
        // The dialog goes while the private registry store is still in place.
        dlg.reset();
        SetRegistryStoreFile(savedStore_);
    }

    QString ini() const { return dir.path() + "/Kestrune.ini"; }
    QString programFolder() const { return dir.path(); }
    void Set(const QString& key, const QString& value, const QString& section = "Config") {
        WriteIni(section, key, value, ini());
    }
    QString Stored(const QString& key, const QString& section = "Config") const {
        // The fallback text tells a key that was never written from one stored with an empty
        // value.
        return ReadIni(section, key, ini(), "<missing>");
    }
    void StoreRules(const QStringList& rules) {
        // Keys count from 1, so rules[0] becomes Ext1.
        Set("ExtCount", QString::number(rules.size()));
        for (int i = 0; i < rules.size(); ++i) Set("Ext" + QString::number(i + 1), rules[i]);
    }
    // A language file in Languages (or below it, for a relative folder).
    QString WriteLanguage(const QString& name, const QByteArray& content) {
        const QString path = programFolder() + "/Languages/" + name;
        EXPECT_TRUE(testsupport::WriteFile(path, content));
        return path;
    }
    // On a second call the new dialog is built before the old one is destroyed.
    void Open() { dlg = std::make_unique<frmConfig>(nullptr, programFolder()); }

    static QStringList Rules() {
        QStringList out;
        for (const ExtensionSetting& r : Config().cfgExtensions) out << RuleText(r);
        return out;
    }
    static QStringList Texts(const QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    static QString SelectedText(const QListWidget* list) {
        const auto items = list->selectedItems();
        return items.isEmpty() ? QString("<none>") : items.first()->text();
    }
    // Selects the item as a click would.
    static void Select(QListWidget* list, const QString& text) {
        const auto found = list->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A fatal assertion leaves only this helper; the calling test runs on.
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        list->setCurrentItem(found.first());
    }
    void AddRule(const QString& typed) {
        dlg->txtExtension->setText(typed);
        dlg->cmdAdd_Click();
    }
};
