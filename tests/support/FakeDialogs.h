#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

#include "app/UserDialogs.h"

namespace kest::test {

// Answers the window's boxes and dialogs instead of a person, and records them.
class FakeDialogs : public UserDialogs {
public:
    // Plays the user in a modal dialog: fill fields, then accept() or reject() it.
    using DialogScript = std::function<int(QDialog&)>;

    void Information(QWidget*, const QString& text) override
    {
        if (onInformation)
            onInformation(text);
        informations.append(text);
    }
    void Error(QWidget*, const QString& text) override { errors.append(text); }
    void ErrorBeep() override { ++beeps; }
    // Answers with the next of questionAnswers, by the choice's text; none left, or a
    // text not offered: the box is closed without a choice.
    int Question(QWidget*, const QString& text, const QStringList& choices) override;
    QString SaveFileName(QWidget*) override { return Next(saveNames); }
    QString OpenFileName(QWidget*) override { return Next(openNames); }
    int RunModal(QDialog& dialog) override;

    QStringList informations;
    QStringList errors;
    int beeps = 0;
    QStringList questions;                  // the texts asked, in order
    std::vector<QStringList> questionChoices;  // the choices offered with each
    std::deque<QString> questionAnswers;
    std::deque<QString> saveNames;  // answers of the save dialog, in order; empty = cancelled
    std::deque<QString> openNames;
    std::deque<DialogScript> dialogScripts;  // one per modal dialog, in order; none = Cancel
    // Looks at the window as the user sees it when an information box comes up.
    std::function<void(const QString& text)> onInformation;

private:
    static QString Next(std::deque<QString>& answers);
};

// Runs the dialog's idle-time rules, as the event loop would while it is shown.
void RunIdlePass(QWidget& widget);
// Presses the button with this object name if it is enabled; answers whether it was.
bool Press(QWidget& root, const QString& buttonName);

}  // namespace kest::test
