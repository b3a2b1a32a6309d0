#pragma once

#include <string>
#include <vector>

#include "JournalMark.h"
#include "WindowFixture.h"

namespace kest::test {

// The main window with the driver calls made since a mark.
class JournaledWindow : public WindowFixture {
protected:
    void Mark() { mark_.Set(*folder); }
    std::vector<std::string> Calls() const { return mark_.Calls(*folder); }
    std::vector<std::string> CallNames() const { return mark_.Names(*folder); }
    long CallsOf(const std::string& name) const { return mark_.Count(*folder, name); }

private:
    JournalMark mark_;
};

using Names = std::vector<std::string>;

}  // namespace kest::test
