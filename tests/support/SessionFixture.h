#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "JournalMark.h"
#include "SimFolder.h"
#include "session/Session.h"

namespace kest::test {

// The window as the session logic sees it: labels by name and the flash choice.
class FakeSessionView : public SessionView {
public:
    void SetLabel(std::string_view name, const std::string& text) override { labels[std::string(name)] = text; }
    void ResetFlashChoice(bool enabled) override
    {
        flashChoiceEnabled = enabled;
        selectedFlash = -1;
    }
    int SelectedFlashIndex() const override { return selectedFlash; }

    // A label never set reads "??", as the window's flash labels start.
    std::string Label(const std::string& name) const;

    std::map<std::string, std::string> labels;
    bool flashChoiceEnabled = false;
    int selectedFlash = -1;
};

// A session over the simulated programmer, without the window.
class SessionFixture : public testing::Test {
protected:
    // May be called again within a test: the previous session and folder are dropped first.
    void Start(const std::string& settings = {}, const std::string& library = SimLibraryPath());
    void TearDown() override;

    // Load, connect and create the device object, as the Connect command does.
    void LoadAndConnect();
    // Selects the chip as a click on its item does.
    void Select(int index);

    // Journal entries from now on are what Calls() and CallNames() answer.
    void MarkJournal() { mark_.Set(*folder); }
    std::vector<std::string> Calls() const { return mark_.Calls(*folder); }
    std::vector<std::string> CallNames() const { return mark_.Names(*folder); }

    std::unique_ptr<SimFolder> folder;
    FakeSessionView view;
    SessionState state;
    std::unique_ptr<Session> session;

private:
    JournalMark mark_;
};

}  // namespace kest::test
