// The surroundings of a run for benchmarks: headless, a session and a host that shows
// nothing; through the window, a real TFormMain, connected with chip 0 selected, whose
// dump dialogs are answered by a script as a user would answer them.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include "app/ActionList.h"
#include "app/TFormMain.h"
#include "app/UserDialogs.h"
#include "flash/OperationHost.h"
#include "session/Session.h"

namespace bench {

class QuietView : public kest::SessionView {
public:
    void SetLabel(std::string_view, const std::string&) override {}
    void ResetFlashChoice(bool) override {}
    int SelectedFlashIndex() const override { return 0; }
};

class QuietHost : public kest::OperationHost {
public:
    bool WriteVerifyChecked() const override { return true; }
    bool SkipBadBlocksChecked() const override { return true; }
    int SelectedFlashIndex() const override { return 0; }
    void SetProgressRange(int) override {}
    void StepProgress() override {}
    void ResetProgress() override {}
    void ProcessEvents() override {}
    void ShowMessage(const std::string&) override {}
};

// Loaded, connected, chip 0 selected.
struct HeadlessSession {
    kest::SessionState state;
    QuietView view;
    kest::Session session{state, view};

    HeadlessSession()
    {
        session.LoadDriver();
        session.Connect();
        session.CreateDevice();
        session.SelectFlash(0);
    }
};

// Answers the "Flash Read" dialog with a byte count and a file name.
class ScriptedDialogs : public UserDialogs {
public:
    ScriptedDialogs(QString size, QString file) : size_(std::move(size)), file_(std::move(file)) {}
    void Set(QString size, QString file)
    {
        size_ = std::move(size);
        file_ = std::move(file);
    }
    void Information(QWidget*, const QString& text) override
    {
        if (onInformation)
            onInformation(text);
    }
    void Error(QWidget*, const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void ErrorBeep() override {}
    int Question(QWidget*, const QString&, const QStringList&) override { return -1; }
    QString SaveFileName(QWidget*) override { return file_; }
    QString OpenFileName(QWidget*) override { return file_; }
    int RunModal(QDialog& dialog) override
    {
        dialog.findChild<QLineEdit*>("edtAddress")->setText("0");
        dialog.findChild<QLineEdit*>("edtSize")->setText(size_);
        dialog.findChild<QAbstractButton*>("btnSelectFile")->click();
        for (ActionList* list : dialog.findChildren<ActionList*>())
            list->UpdateAll();
        dialog.findChild<QAbstractButton*>("btnOk")->click();
        return dialog.result();
    }

    std::function<void(const QString&)> onInformation;

private:
    QString size_;
    QString file_;
};

inline void Invoke(TFormMain& window, const char* action)
{
    window.Actions().Invoke(window.Actions().Find(action));
}

inline std::unique_ptr<TFormMain> ConnectedWindow(UserDialogs& dialogs)
{
    auto window = std::make_unique<TFormMain>(dialogs);
    window->show();
    window->Actions().UpdateAll();
    Invoke(*window, "actDLLLoad");
    Invoke(*window, "actKestruneConnect");
    window->findChild<QAbstractButton*>("rbtFlash0")->click();
    window->Actions().UpdateAll();
    // A user clicks Read in a window that has long been painted: the first paint, with
    // its font loading, is no part of the operation.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    return window;
}

}  // namespace bench
