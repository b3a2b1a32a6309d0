/*
 * Counts each call per entry point and checks it against that entry point's fault rules, the first
 * matching rule making the call fail. Also builds a failed call's error text, from the configured
 * text or from the entry point's name and the address.
 */
#include "sim/FaultPlan.h"

namespace kest::sim {

namespace {

bool Matches(const FaultRule& rule, std::uint64_t call, std::optional<ByteRange> range)
{
    switch (rule.kind) {
    case FaultRule::Kind::OnCall:
        return call == rule.number;
    case FaultRule::Kind::FromCall:
        return call >= rule.number;
    case FaultRule::Kind::Always:
        return true;
    case FaultRule::Kind::AtAddress:
        // Written as a difference so address + length cannot overflow: a rule at 4100 matches the
        // range {4096, 2048} because 4 < 2048, and a rule at 6144 does not.
        return range && rule.number >= range->address && rule.number - range->address < range->length;
    }
    return false;
}

}  // namespace

FaultPlan::FaultPlan(const Settings& settings) : settings_(settings) {}

bool FaultPlan::CountAndCheck(EntryPoint entry, std::optional<ByteRange> range)
{
    // The count rises before the rules are checked, so the first call is number 1 and every call
    // is counted, including those that fail.
    std::uint64_t call = ++calls_[IndexOf(entry)];
    for (const FaultRule& rule : settings_.faults[IndexOf(entry)]) {
        if (Matches(rule, call, range))
            return true;
    }
    return false;
}

std::string FaultPlan::ErrorText(EntryPoint entry, std::optional<std::uint64_t> address) const
{
    const std::optional<std::string>& configured = settings_.errors[IndexOf(entry)];
    if (configured)
        return *configured;
    std::string text = std::string(NameOf(entry)) + " failed";
    if (address)
        text += " at address " + std::to_string(*address);
    return text;
}

}  // namespace kest::sim
