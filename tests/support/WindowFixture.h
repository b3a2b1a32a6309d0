#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "FakeDialogs.h"
#include "SimFolder.h"
#include "app/TFormMain.h"

namespace kest::test {

// The real main window over a temporary working folder holding the simulated programmer.
class WindowFixture : public testing::Test {
protected:
    // Call first in a test (or in SetUp of a derived fixture) with the simulator settings.
    void Start(const std::string& settings = {}, const std::string& library = SimLibraryPath());
    void TearDown() override;

    // Invokes a command by its action name, as clicking its control does.
    void Invoke(const char* actionName);
    bool IsEnabled(const char* actionName);
    QString Label(const char* labelName);
    void Idle() { RunIdlePass(*window); }
    void SelectFlash(int index);  // clicks "Flash 0" or "Flash 1"
    // Load DLL, Connect and (when index >= 0) select a chip.
    void LoadConnectSelect(int index = 0);
    // Catches the next run inside a driver call: the call-th call of the entry point from
    // now on waits in the simulator (the run's thread with it) while the window's thread
    // does `act`; then the call goes on. The run's end is where Invoke returns.
    void WhileHeld(const char* entryPoint, int call, std::function<void()> act);

    std::unique_ptr<SimFolder> folder;
    FakeDialogs dialogs;
    std::unique_ptr<TFormMain> window;

private:
    std::unique_ptr<QTimer> holdWatch_;
};

}  // namespace kest::test
