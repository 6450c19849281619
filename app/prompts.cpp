/*
 * Puts questions to the user through Qt dialogs, or answers them from queues when a script is
 * installed. Callers reach either kind through prompts(), which looks at g_prompts on each call,
 * so SetPrompts takes effect from the next question on. The Qt side shares one remembered folder
 * between its file dialogs and turns NUL-separated filters into Qt's form before showing them. The
 * scripted side records each question first and then pops an answer from the queue for that kind.
 */
#include "app/prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

QMessageBox::Icon ToQtIcon(Prompts::Icon icon) {
    switch (icon) {
        case Prompts::Icon::Question: return QMessageBox::Question;
        case Prompts::Icon::Exclamation: return QMessageBox::Warning;
        case Prompts::Icon::Information: return QMessageBox::Information;
        case Prompts::Icon::Critical: return QMessageBox::Critical;
        case Prompts::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Shows real modal dialogs. Its one piece of state is lastDir_, which a completed open or save
// moves to the folder of the chosen file and a cancelled one leaves alone.
class QtPrompts : public Prompts {
public:
    Answer MessageBox(QWidget* owner, const QString& text, Buttons buttons, Icon icon,
                      bool defaultNo) override {
        QMessageBox box(ToQtIcon(icon), ProgramTitle(), text, QMessageBox::NoButton, owner);
        if (buttons == Buttons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            // The default button is what Enter presses; defaultNo moves it to No for questions
            // where a hasty Yes would hurt.
            box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
            // Closing the box or pressing Escape counts as No, so a Yes/No question answers Yes
            // only when that button was chosen.
            box.setEscapeButton(QMessageBox::No);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
        }
        const int r = box.exec();
        if (r == QMessageBox::Yes) return Answer::Yes;
        if (r == QMessageBox::No) return Answer::No;
        if (r == QMessageBox::Ok) return Answer::Ok;
        return Answer::Cancel;
    }

    QString InputBox(QWidget* owner, const QString& prompt, const QString& proposed) override {
        bool ok = false;
        const QString s = QInputDialog::getText(owner, ProgramTitle(), prompt, QLineEdit::Normal,
                                                proposed, &ok);
        // Cancel gives a null string and an accepted blank field an empty one; isEmpty() is true
        // for both.
        return ok ? s : QString();
    }

    // The dialogs start where the last one ended, beginning at the working
    // folder, as the platform's own dialogs do.
    QString OpenFileDialog(QWidget* owner, const QString& title, const QString& filter,
                           const QString& initialName, bool multiSelect) override {
        // The initial name is joined to the folder, so the dialog opens there with that name
        // already filled in.
        const QString start = initialName.isEmpty() ? lastDir_ : lastDir_ + "/" + initialName;
        if (!multiSelect) {
            const QString f = QFileDialog::getOpenFileName(owner, title, start,
                                                           QtFilterFromPairs(filter));
            if (f.isEmpty()) return initialName.trimmed();
            lastDir_ = QFileInfo(f).absolutePath();
            return f;
        }
        const QStringList files = QFileDialog::getOpenFileNames(owner, title, start,
                                                                QtFilterFromPairs(filter));
        if (files.isEmpty()) return initialName.trimmed();
        lastDir_ = QFileInfo(files.first()).absolutePath();
        // A single choice is returned as a plain full path even when several were allowed, so a
        // result without a NUL is always one file.
        if (files.size() == 1) return files.first();
        // The folder, then each name, NUL-separated, no NUL at the end.
        QString folder = QFileInfo(files.first()).absolutePath();
        // Choosing /a/x and /a/y gives "/a", NUL, "x", NUL, "y". A file /b/z in the same choice
        // would be added as "../b/z", which still resolves from the leading folder.
        QString out = folder;
        for (const QString& f : files) {
            const QFileInfo fi(f);
            // Files from another folder keep their path relative to the first one's.
            out += QChar(0) + (fi.absolutePath() == folder ? fi.fileName()
                                                           : QDir(folder).relativeFilePath(f));
        }
        return out;
    }

    QString SaveFileDialog(QWidget* owner, const QString& title, const QString& filter) override {
        // The dialog is built by hand, with no default suffix set, so the name comes back as the
        // user typed it.
        QFileDialog dlg(owner, title, lastDir_, QtFilterFromPairs(filter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        // Turning this option off keeps Qt's own question before an existing file is accepted,
        // which is the confirmation callers rely on.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
        const QString f = dlg.selectedFiles().first();
        lastDir_ = QFileInfo(f).absolutePath();
        return f;
    }

    // Starts from lastDir_ but does not change it, so browsing for a folder has no effect on where
    // the next file dialog opens.
    QString BrowseForFolder(QWidget* owner, const QString& title) override {
        return QFileDialog::getExistingDirectory(owner, title, lastDir_);
    }

private:
    // Taken when QtInstance first builds the object, so it is the working folder at the first use
    // of the Qt prompts, not necessarily the one at program start.
    QString lastDir_ = QDir::currentPath();
};

// Built on first use and kept until the program exits, so references handed out by prompts() stay
// valid.
QtPrompts& QtInstance() {
    static QtPrompts p;
    return p;
}

// Null means the Qt prompts. The object is not owned here: whoever installs one must keep it alive
// until it is replaced or reset.
Prompts* g_prompts = nullptr;

// Takes the oldest answer from the queue, or returns the fallback and leaves the queue alone when
// it is empty. The value is copied out before pop_front destroys the element.
template <typename T>
T Pop(std::deque<T>& q, const T& fallback) {
    if (q.empty()) return fallback;
    T v = q.front();
    q.pop_front();
    return v;
}

}  // namespace

Prompts& prompts() { return g_prompts ? *g_prompts : QtInstance(); }
void SetPrompts(Prompts* p) { g_prompts = p; }

QString ProgramTitle() { return QStringLiteral("Kestrune"); }

// Walks the parts two at a time, description then patterns. "Maps (*.w3m)", NUL, "*.w3m;*.w3x"
// becomes "Maps (*.w3m *.w3x)", and further pairs are joined with ";;".
QString QtFilterFromPairs(const QString& filter) {
    const QStringList parts = filter.split(QChar(0));
    QStringList out;
    // Descriptions often repeat their patterns in brackets at the end; these are cut off because
    // the loop appends its own list.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    // A last part without a partner is ignored, which covers the empty part that a trailing NUL
    // leaves after the split.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        desc.remove(trailingPatterns);
        QStringList patterns;
        // Qt would match "*.*" only against names that contain a dot, so it is widened to "*".
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts))
            patterns << (p.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : p.trimmed());
        // Both values go in through a single arg() call, so a "%2" inside a description is not
        // taken for a placeholder.
        out << QStringLiteral("%1 (%2)").arg(desc, patterns.join(' '));
    }
    return out.join(QStringLiteral(";;"));
}

// With no scripted answer left, a Yes/No question gets No and a plain message gets Ok. The default
// button is recorded as text so that a test can check it.
Prompts::Answer ScriptedPrompts::MessageBox(QWidget*, const QString& text, Buttons buttons,
                                            Icon, bool defaultNo) {
    asked.push_back({"message", text, defaultNo ? "defaultNo" : "defaultYes"});
    const Answer fallback = buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    return Pop(messageAnswers, fallback);
}

QString ScriptedPrompts::InputBox(QWidget*, const QString& prompt, const QString& proposed) {
    asked.push_back({"input", prompt, proposed});
    return Pop(inputAnswers, QString());
}

// The initial name and the multi-select flag are not recorded. An answer standing for several
// files has to be queued already in the folder, NUL, name form.
QString ScriptedPrompts::OpenFileDialog(QWidget*, const QString& title, const QString& filter,
                                        const QString&, bool) {
    asked.push_back({"open", title, filter});
    return Pop(openAnswers, QString());
}

QString ScriptedPrompts::SaveFileDialog(QWidget*, const QString& title, const QString& filter) {
    asked.push_back({"save", title, filter});
    return Pop(saveAnswers, QString());
}

QString ScriptedPrompts::BrowseForFolder(QWidget*, const QString& title) {
    asked.push_back({"folder", title, QString()});
    return Pop(folderAnswers, QString());
}
