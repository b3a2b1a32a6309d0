// The call journal: one line per call, "Name(arg, arg) -> result", written straight
// to the file so that a test reading it mid-run, or after a crash, sees every call.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "sim/SystemFiles.h"

namespace kest::sim {

class Journal {
public:
    // An empty path leaves the journal off; a file that cannot be opened too.
    explicit Journal(const std::string& path);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    bool IsOn() const { return file_.IsOpen(); }

    // Pointers (out-values and data buffers) are left out; numbers are written in decimal.
    template <typename Result, typename... Args>
    void Record(const char* name, Result result, Args... args)
    {
        std::string line = std::string(name) + "(";
        [[maybe_unused]] bool first = true;
        (AppendArgument(line, first, args), ...);
        line += ") -> ";
        AppendNumber(line, result);
        line += '\n';
        file_.Write(line);
    }

private:
    template <typename Arg>
    static void AppendArgument([[maybe_unused]] std::string& line, [[maybe_unused]] bool& first,
                               [[maybe_unused]] Arg arg)
    {
        if constexpr (!std::is_pointer_v<Arg>) {
            if (!first)
                line += ", ";
            first = false;
            AppendNumber(line, arg);
        }
    }

    template <typename Number>
    static void AppendNumber(std::string& line, Number number)
    {
        static_assert(std::is_integral_v<Number>);
        if constexpr (std::is_signed_v<Number>)
            line += std::to_string(static_cast<long long>(number));
        else
            line += std::to_string(static_cast<unsigned long long>(number));
    }

    AppendFile file_;
};

}  // namespace kest::sim
