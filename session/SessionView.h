#pragma once

#include <string>
#include <string_view>

namespace kest {

// What the session logic shows on, and reads from, the main window.
class SessionView {
public:
    virtual ~SessionView() = default;
    // Sets the text of the label with this object name (lblDeviceCount, lblFlashID, ...).
    virtual void SetLabel(std::string_view name, const std::string& text) = 0;
    // Enables or disables the "Selected flash" choice; either way no item stays selected.
    virtual void ResetFlashChoice(bool enabled) = 0;
    // The selected chip: 0, 1, or -1 when none is selected.
    virtual int SelectedFlashIndex() const = 0;
};

}  // namespace kest
