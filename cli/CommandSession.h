// One driver session as the window's commands make it: Load DLL, Connect, a click on
// "Flash N", the command, Disconnect, Unload DLL; so the driver sees the same calls.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "flash/FlashAccess.h"
#include "session/Session.h"

namespace kest::cli {

// The window's labels and flash choice, kept for printing.
class LabelView : public SessionView {
public:
    void SetLabel(std::string_view name, const std::string& text) override;
    void ResetFlashChoice(bool enabled) override;
    int SelectedFlashIndex() const override { return selected_; }

    void Select(int index) { selected_ = index; }
    bool FlashChoiceEnabled() const { return choiceEnabled_; }
    // The label's text; "??" for one never set, as the window starts.
    std::string Label(std::string_view name) const;
    void ClearFlashInfo();

private:
    std::map<std::string, std::string, std::less<>> labels_;
    int selected_ = -1;
    bool choiceEnabled_ = false;
};

class CommandSession {
public:
    explicit CommandSession(std::string libraryPath);
    // Closes what is still open; errors there are dropped, since one is already on its way.
    ~CommandSession();
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    // Load DLL, then Connect; raises when no programmer ends up connected.
    void Open();
    // What a click on "Flash N" does.
    void SelectFlash(int index);
    // The first tests of a flash command's enabling rule, in the window's order: the
    // product supported, the command's own entry point, a flash object.
    void RequireFlashCommand(bool commandEntryPresent, const char* commandEntryName);
    // A maintenance command's rule: connected and its entry point there.
    void RequireEntryPoint(bool present, const char* name);
    // Disconnect, then Unload DLL; raises the first error after trying both.
    void Close();

    Session& session() { return session_; }
    const SessionState& State() const { return state_; }
    const DriverEntryPoints& Entry() const { return state_.Entry(); }
    LabelView& View() { return view_; }
    FlashAccess Chip() const { return {state_.Entry(), state_.FlashHandle}; }

private:
    std::string libraryPath_;
    bool closed_ = false;
    SessionState state_;
    LabelView view_;
    Session session_{state_, view_};
};

}  // namespace kest::cli
