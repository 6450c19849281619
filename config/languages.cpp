#include "config/languages.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLibraryInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QToolButton>
#include <QToolTip>
#include <QTranslator>
#include <QWidget>
#include <vector>

#include "app/ini.h"
#include "app/paths.h"

namespace {

// Values come back as at most 126 characters, as the settings functions of
// the original platform did; translators rely on nothing longer.
constexpr int kMaxValueLength = 126;

struct Target {
    quint64 serial;
    QObject* owner;
    std::function<void(const QString&)> apply;
};

struct Registry {
    QHash<QString, std::vector<Target>> targets;
    QSet<QObject*> owners;               // each watched for its destruction once
    QHash<QString, QString> lastValues;  // id -> value of the last load
    quint64 nextSerial = 1;
};

// Never destroyed: owners may outlive static destruction order.
Registry& Reg() {
    static Registry* r = new Registry;
    return *r;
}

LanguageTexts& Texts() {
    static LanguageTexts texts;
    return texts;
}

void Unregister(QObject* owner) {
    Reg().owners.remove(owner);
    for (auto it = Reg().targets.begin(); it != Reg().targets.end();) {
        std::erase_if(it.value(), [owner](const Target& t) { return t.owner == owner; });
        it = it.value().empty() ? Reg().targets.erase(it) : std::next(it);
    }
}

bool StillRegistered(const QString& id, quint64 serial) {
    const auto it = Reg().targets.constFind(id);
    if (it == Reg().targets.cend()) return false;
    for (const Target& t : it.value())
        if (t.serial == serial) return true;
    return false;
}

// Applies value to every target of id. A setter may register or destroy
// targets, so it works on a copy and skips the ones gone meanwhile.
void ApplyToTargets(const QString& id, const QString& value) {
    Reg().lastValues.insert(id, value);
    const auto it = Reg().targets.constFind(id);
    if (it == Reg().targets.cend()) return;
    const std::vector<Target> snapshot = it.value();
    for (const Target& t : snapshot)
        if (StillRegistered(id, t.serial)) t.apply(value);
}

// A value as it is applied: at most 126 characters (never half a surrogate
// pair) and no NUL, which would split a filter into extra pairs.
QString CleanValue(QString value) {
    value.remove(QChar(u'\0'));
    if (value.size() > kMaxValueLength) {
        int n = kMaxValueLength;
        if (value[n - 1].isHighSurrogate()) --n;
        value.truncate(n);
    }
    return value;
}

// ---- tooltips ----

// Set on an action whose tooltip is meant to be empty.
constexpr char kNoToolTip[] = "kestruneNoToolTip";

// QToolButton copies the action's toolTip(), which Qt derives from the
// action's text when it is empty. This filter keeps such buttons silent.
class NoToolTipFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            if (auto* button = qobject_cast<QToolButton*>(watched)) {
                QAction* action = button->defaultAction();
                if (action && action->property(kNoToolTip).toBool()) {
                    QToolTip::hideText();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

void InstallNoToolTipFilter() {
    static QPointer<NoToolTipFilter> filter;
    if (!filter && qApp) {
        filter = new NoToolTipFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

// Clears the tooltip copies of the buttons that show the action.
void ClearButtonToolTips(QAction* action) {
    for (QObject* obj : action->associatedObjects())
        if (auto* button = qobject_cast<QToolButton*>(obj))
            if (button->defaultAction() == action) button->setToolTip(QString());
}

void ApplyToolTip(QAction* action, const QString& text) {
    const bool none = text.isEmpty();
    action->setProperty(kNoToolTip, none);
    action->setToolTip(text);  // the buttons copy it, or the text when empty
    if (none) ClearButtonToolTips(action);
}

// ---- Qt's own texts ----

// Message-box buttons and the file dialogs' labels come from Qt's own
// translation. The language file names it by a bare code ("it"), which may
// only ever pick a file of Qt's translations folder.
void InstallQtTranslation(const QString& code) {
    static QPointer<QTranslator> installed;
    if (!qApp) return;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    static const QRegularExpression bareCode(QStringLiteral("^[A-Za-z]{2,3}(_[A-Za-z]{2,4})?$"));
    if (!bareCode.match(code).hasMatch()) return;
    auto* translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral("qtbase_") + code,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

}  // namespace

const LanguageTexts& Lang() { return Texts(); }

QString FillText(const QString& text, const QString& v, const QString& n) {
    QString out;
    out.reserve(text.size() + v.size() + n.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u'v' || text[i + 1] == u'n')) {
            out += text[i + 1] == u'v' ? v : n;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void LoadLanguage(const QString& languageFile) {
    const bool haveFile = FileExists(languageFile);
    const std::span<const LanguageRow> rows = LanguageTable();

    QString filter;  // the filter being built, stored after its last pair
    for (size_t i = 0; i < rows.size(); ++i) {
        const LanguageRow& row = rows[i];
        const QString def = QString::fromUtf8(row.defaultText);
        const QString value =
            haveFile ? CleanValue(ReadIni(QString::fromLatin1(row.section),
                                          QString::fromLatin1(row.key), languageFile, def))
                     : def;

        if (row.target) {
            ApplyToTargets(QString::fromLatin1(row.target), value);
        } else if (row.pattern) {
            if (!filter.isEmpty()) filter += QChar(u'\0');
            filter += value + QChar(u'\0') + QString::fromLatin1(row.pattern);
            const bool last = i + 1 == rows.size() || rows[i + 1].text != row.text;
            if (last) {
                Texts().*row.text = filter;
                filter.clear();
            }
        } else if (row.text) {
            Texts().*row.text = value;
        }
    }
    InstallQtTranslation(Texts().strQtLanguage);
}

QString LanguageFilePath(const QString& programFolder, const QString& storedName) {
    // The stored name comes from the settings file: it may only ever pick a
    // file directly inside the Languages folder.
    if (storedName.isEmpty() || storedName.contains(u'/') || storedName.contains(u'\\') ||
        storedName.contains(QStringLiteral("..")) || storedName.contains(QChar(u'\0')))
        return QString();
    const QString folder = programFolder + QStringLiteral("/Languages");
    const QStringList entries =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    if (entries.contains(storedName)) return folder + u'/' + storedName;
    for (const QString& entry : entries)
        if (entry.compare(storedName, Qt::CaseInsensitive) == 0) return folder + u'/' + entry;
    return QString();
}

void RegisterLanguageTarget(QObject* owner, const QString& id,
                            std::function<void(const QString&)> apply) {
    if (!owner || !apply) return;
    Registry& reg = Reg();
    reg.targets[id].push_back(Target{reg.nextSerial++, owner, apply});
    if (!reg.owners.contains(owner)) {
        reg.owners.insert(owner);
        QObject::connect(owner, &QObject::destroyed, [owner] { Unregister(owner); });
    }

    const auto last = reg.lastValues.constFind(id);
    if (last != reg.lastValues.cend()) {
        const QString value = last.value();
        apply(value);
    }
}

void RegisterCaption(const QString& id, QAction* action) {
    RegisterLanguageTarget(action, id, [action](const QString& text) { action->setText(text); });
}

void RegisterCaption(const QString& id, QWidget* widget) {
    RegisterLanguageTarget(widget, id, [widget](const QString& text) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(text);
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            group->setTitle(text);
        else
            widget->setWindowTitle(text);
    });
}

void RegisterToolTip(const QString& id, QAction* action) {
    if (!action) return;
    InstallNoToolTipFilter();
    // Qt resyncs the buttons' tooltips whenever the action changes (a new
    // caption, say); clear them again while the tooltip is meant to be empty.
    QObject::connect(action, &QAction::changed, action, [action] {
        if (action->property(kNoToolTip).toBool()) ClearButtonToolTips(action);
    });
    RegisterLanguageTarget(action, id,
                           [action](const QString& text) { ApplyToolTip(action, text); });
}
