// The exported C functions, declared from the shared list so that a definition with
// another signature does not compile, and the wrapper every one of them runs in.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include "driver/EntryPoints.h"
#include "sim/Simulator.h"

// Exported with the driver's calling convention. A Windows build lists its exports
// in a .def file; elsewhere everything but these is hidden.
#if defined(_WIN32)
#define KEST_SIM_EXPORT extern "C" KESTRUNE_CALL
#else
#define KEST_SIM_EXPORT extern "C" __attribute__((visibility("default"))) KESTRUNE_CALL
#endif

#define KEST_SIM_DECLARE(name, result, params) KEST_SIM_EXPORT result name params;
KESTRUNE_ENTRY_POINTS(KEST_SIM_DECLARE)
#undef KEST_SIM_DECLARE

#define KEST_SIM_CHECK_SIGNATURE(name, result, params) \
    static_assert(std::is_same_v<decltype(&::name), kest::fn::name>);
KESTRUNE_ENTRY_POINTS(KEST_SIM_CHECK_SIGNATURE)
#undef KEST_SIM_CHECK_SIGNATURE

namespace kest::sim {

inline constexpr std::optional<ByteRange> kNoAddress = std::nullopt;

// The place an out-value goes; a null pointer fails the call instead of crashing it.
template <typename T>
T& Out(T* pointer)
{
    if (pointer == nullptr)
        throw SimError("Null pointer argument");
    return *pointer;
}

// Waits while a test holds the call (CallHold.h), counts the call, applies fault injection, runs body(simulator), journals the call
// and, with a timing model on, lasts as long as the device would. A SimError, or any
// other exception, becomes a zero result and the last error, since nothing may be
// thrown across the C boundary. The wait holds the lock: the programmer does one
// thing at a time, so a second caller waits for the device as it would for a real one.
template <typename Result, typename Body, typename... Args>
Result RunEntryPoint(EntryPoint entry, std::optional<ByteRange> range, Body body, Args... args)
{
    std::lock_guard guard(SimulatorLock());
    Result result = 0;
    try {
        Simulator& simulator = TheSimulator();
        simulator.Hold().WaitIfHeld(entry);
        simulator.Timing().BeginCall(entry, range);
        try {
            if (simulator.Faults().CountAndCheck(entry, range)) {
                std::optional<std::uint64_t> address;
                if (range)
                    address = range->address;
                throw SimError(simulator.Faults().ErrorText(entry, address));
            }
            result = static_cast<Result>(body(simulator));
        } catch (const std::exception& error) {
            // Asking for the last error must never replace it.
            if (entry != EntryPoint::KestGetLastError)
                simulator.SetLastError(error.what());
            result = 0;
        }
        if (simulator.CallJournal().IsOn())
            simulator.CallJournal().Record(NameOf(entry), result, args...);
        simulator.Timing().EndCall();
    } catch (...) {
        result = 0;
    }
    return result;
}

}  // namespace kest::sim
