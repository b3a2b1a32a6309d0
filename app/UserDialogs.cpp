/*
 * Implements the dialog interface with Qt's message boxes and file dialogs. Every box carries the
 * application title as its caption and shows its text as plain text, so a message that happens to
 * look like markup is printed as it stands.
 */
#include "app/UserDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QString::fromLatin1(kApplicationTitle), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void QtUserDialogs::Information(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::Information, text);
}

void QtUserDialogs::Error(QWidget* parent, const QString& text)
{
    ShowBox(parent, QMessageBox::Critical, text);
}

void QtUserDialogs::ErrorBeep()
{
    QApplication::beep();
}

int QtUserDialogs::Question(QWidget* parent, const QString& text, const QStringList& choices)
{
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle), text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QList<QAbstractButton*> buttons;
    // Only the last choice gets RejectRole and every earlier one AcceptRole: for choices {Retry,
    // Skip, Cancel}, Cancel is the reject button and also becomes the Escape button below.
    for (const QString& choice : choices)
        buttons.append(box.addButton(choice, buttons.size() + 1 == choices.size() ? QMessageBox::RejectRole
                                                                                  : QMessageBox::AcceptRole));
    // With no choices there is no button to make the default or the Escape button.
    if (!buttons.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
        box.setEscapeButton(buttons.last());
    }
    box.exec();
    // A button's position in buttons matches its choice's index, so the index is the answer; a
    // clicked button that is not in the list gives -1.
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

QString QtUserDialogs::SaveFileName(QWidget* parent)
{
    // The dump file is chosen freely; an existing file is replaced without a question.
    return QFileDialog::getSaveFileName(parent, QString(), QString(), QString(), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtUserDialogs::OpenFileName(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent);
}

int QtUserDialogs::RunModal(QDialog& dialog)
{
    return dialog.exec();
}
