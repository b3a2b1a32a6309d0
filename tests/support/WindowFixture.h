#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>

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
    void Start(const std::string& settings = {}, const std::string& library = KEST_SIM_LIBRARY);
    void TearDown() override;

    // Invokes a command by its action name, as clicking its control does.
    void Invoke(const char* actionName);
    bool IsEnabled(const char* actionName);
    QString Label(const char* labelName);
    void Idle() { RunIdlePass(*window); }
    void SelectFlash(int index);  // clicks "Flash 0" or "Flash 1"
    // Load DLL, Connect and (when index >= 0) select a chip.
    void LoadConnectSelect(int index = 0);

    std::unique_ptr<SimFolder> folder;
    FakeDialogs dialogs;
    std::unique_ptr<TFormMain> window;
};

}  // namespace kest::test
