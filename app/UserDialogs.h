#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// Every box, file dialog and modal run the window opens goes through here, so that
// tests can answer them instead of a person.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    virtual void Information(QWidget* parent, const QString& text) = 0;
    virtual void Error(QWidget* parent, const QString& text) = 0;
    virtual void ErrorBeep() = 0;
    // Asks with one button per choice; answers the index of the one pressed, or -1 when
    // the box was closed without one (the last choice is the box's Escape).
    virtual int Question(QWidget* parent, const QString& text, const QStringList& choices) = 0;
    // An empty name means the user cancelled.
    virtual QString SaveFileName(QWidget* parent) = 0;
    virtual QString OpenFileName(QWidget* parent) = 0;
    // Shows a parameter dialog modally; answers QDialog::Accepted or Rejected.
    virtual int RunModal(QDialog& dialog) = 0;
};

// The real thing: Qt's boxes captioned with the application title.
class QtUserDialogs : public UserDialogs {
public:
    void Information(QWidget* parent, const QString& text) override;
    void Error(QWidget* parent, const QString& text) override;
    void ErrorBeep() override;
    int Question(QWidget* parent, const QString& text, const QStringList& choices) override;
    QString SaveFileName(QWidget* parent) override;
    QString OpenFileName(QWidget* parent) override;
    int RunModal(QDialog& dialog) override;
};

inline constexpr const char* kApplicationTitle = "Marrowfen";
