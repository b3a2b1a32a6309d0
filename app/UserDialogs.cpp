#include "app/UserDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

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
