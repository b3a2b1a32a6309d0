// The bus counter: after a start it reports busy for a set number of polls, then
// the configured result.
#include "sim/Exports.h"

using kest::Handle;
using kest::Status;
using namespace kest::sim;

KEST_SIM_EXPORT Status KestCounterGet(Handle flash, std::int32_t* busy, std::uint32_t* count, std::uint8_t* value,
                                      std::int32_t* timedOut)
{
    return RunEntryPoint<Status>(EntryPoint::KestCounterGet, kNoAddress, [&](Simulator& simulator) {
        CounterState& counter = simulator.Flash(flash).flash.counter;
        const CounterSettings& result = simulator.Config().counter;
        // A poll counts as busy only after a start and while polls remain; a counter never started
        // is neither busy nor finished, so every out-value is zero.
        bool stillBusy = counter.started && counter.busyPollsLeft > 0;
        bool finished = counter.started && !stillBusy;
        Out(busy) = stillBusy ? 1 : 0;
        Out(count) = finished ? result.count : 0;
        Out(value) = finished ? result.value : 0;
        Out(timedOut) = finished ? result.timedOut : 0;
        // The countdown comes after the answer: with busyPolls 2, the first two polls after a
        // start report busy, and the third and every later poll report the configured result.
        if (stillBusy)
            --counter.busyPollsLeft;
        return 1;
    }, flash, busy, count, value, timedOut);
}

KEST_SIM_EXPORT Status KestCounterStart(Handle flash)
{
    return RunEntryPoint<Status>(EntryPoint::KestCounterStart, kNoAddress, [&](Simulator& simulator) {
        CounterState& counter = simulator.Flash(flash).flash.counter;
        counter.started = true;
        // Starting again restarts the countdown; with busyPolls 0 the very next poll already
        // reports the result.
        counter.busyPollsLeft = simulator.Config().counter.busyPolls;
        return 1;
    }, flash);
}

KEST_SIM_EXPORT Status KestCounterReset(Handle flash)
{
    return RunEntryPoint<Status>(EntryPoint::KestCounterReset, kNoAddress, [&](Simulator& simulator) {
        // Back to the never-started state, so polls answer zeros until the next start.
        simulator.Flash(flash).flash.counter = CounterState{};
        return 1;
    }, flash);
}
