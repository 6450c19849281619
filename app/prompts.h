#pragma once
// Every modal question, input box and file dialog goes through Prompts, so
// that tests can answer them without a window ever blocking.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QWidget;

class Prompts {
public:
    enum class Icon { None, Question, Exclamation, Information, Critical };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No, Cancel };

    virtual ~Prompts() = default;

    // A message box under the program's title.
    virtual Answer MessageBox(QWidget* owner, const QString& text, Buttons buttons, Icon icon,
                              bool defaultNo) = 0;
    // An input box: "" when cancelled.
    virtual QString InputBox(QWidget* owner, const QString& prompt,
                             const QString& proposed) = 0;
    // filter: description and pattern pairs separated by NUL characters.
    // One file: its full path. Several files allowed: one full path when one
    // file was chosen, else the folder, NUL, name, NUL, name... "" on cancel.
    virtual QString OpenFileDialog(QWidget* owner, const QString& title, const QString& filter,
                                   const QString& initialName, bool multiSelect) = 0;
    // The chosen path as typed (no extension added); "" on cancel. Choosing
    // an existing file has been confirmed by the user.
    virtual QString SaveFileDialog(QWidget* owner, const QString& title,
                                   const QString& filter) = 0;
    // A folder's path; "" on cancel.
    virtual QString BrowseForFolder(QWidget* owner, const QString& title) = 0;
};

// The prompts in use (the Qt ones unless a test installed others).
Prompts& prompts();
// Installs p (not owned); nullptr goes back to the Qt prompts.
void SetPrompts(Prompts* p);

// The program's title, shown on message boxes.
QString ProgramTitle();

// Converts a NUL-separated filter into Qt's form. "*.*" means every file.
QString QtFilterFromPairs(const QString& filter);

// Answers prompts from a script, for tests. Each call pops the next answer
// of its kind and records what was asked; an unexpected call answers as a
// cancel would and is recorded too.
class ScriptedPrompts : public Prompts {
public:
    struct Asked {
        QString kind;  // "message", "input", "open", "save", "folder"
        QString text;  // message text, prompt, or dialog title
        QString extra; // filter, proposed answer, or message details
    };
    std::deque<Answer> messageAnswers;
    std::deque<QString> inputAnswers, openAnswers, saveAnswers, folderAnswers;
    std::vector<Asked> asked;

    Answer MessageBox(QWidget*, const QString& text, Buttons buttons, Icon icon,
                      bool defaultNo) override;
    QString InputBox(QWidget*, const QString& prompt, const QString& proposed) override;
    QString OpenFileDialog(QWidget*, const QString& title, const QString& filter,
                           const QString& initialName, bool multiSelect) override;
    QString SaveFileDialog(QWidget*, const QString& title, const QString& filter) override;
    QString BrowseForFolder(QWidget*, const QString& title) override;
};

// Installs a ScriptedPrompts for the lifetime of a scope.
class ScopedPrompts {
public:
    explicit ScopedPrompts(Prompts* p) { SetPrompts(p); }
    ~ScopedPrompts() { SetPrompts(nullptr); }
};
