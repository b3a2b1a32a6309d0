/*
 * Stands in for the user. Each modal dialog takes the next queued script after one idle pass, and
 * each question takes the next queued answer text, turned into that text's index among the
 * choices. File names are taken from their queues the same way through Next. RunIdlePass and Press
 * are the helpers that scripts use to work the dialogs.
 */
#include "FakeDialogs.h"

#include <QAbstractButton>

#include "app/ActionList.h"

namespace kest::test {

int FakeDialogs::RunModal(QDialog& dialog)
{
    // Without a script the dialog is left untouched and counts as cancelled.
    if (dialogScripts.empty())
        return QDialog::Rejected;
    DialogScript script = std::move(dialogScripts.front());
    dialogScripts.pop_front();
    // The idle pass first sets the buttons' enabled states the way the dialog's rules would.
    RunIdlePass(dialog);
    return script(dialog);
}

int FakeDialogs::Question(QWidget*, const QString& text, const QStringList& choices)
{
    questions.append(text);
    questionChoices.push_back(choices);
    const QString answer = Next(questionAnswers);
    // An answer that is not offered, or an empty one, gives -1.
    return static_cast<int>(choices.indexOf(answer));
}

QString FakeDialogs::Next(std::deque<QString>& answers)
{
    if (answers.empty())
        return {};
    QString answer = answers.front();
    answers.pop_front();
    return answer;
}

void RunIdlePass(QWidget& widget)
{
    for (ActionList* list : widget.findChildren<ActionList*>())
        list->UpdateAll();
}

bool Press(QWidget& root, const QString& buttonName)
{
    auto* button = root.findChild<QAbstractButton*>(buttonName);
    if (button == nullptr || !button->isEnabled())
        return false;
    // A disabled button is never clicked, so a script cannot accept a dialog its rules forbid.
    button->click();
    return true;
}

}  // namespace kest::test
