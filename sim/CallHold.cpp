#include "sim/CallHold.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "driver/Utf8Path.h"

namespace kest::sim {

namespace {

struct HoldRequest {
    std::string entry;
    unsigned long long call = 0;
};

bool ReadRequest(const std::filesystem::path& path, HoldRequest& request)
{
    std::ifstream in(path, std::ios::binary);
    return in && (in >> request.entry >> request.call) && request.call > 0;
}

}  // namespace

void CallHold::WaitIfHeld(EntryPoint entry)
{
    if (path_.empty())
        return;
    const std::filesystem::path path = PathFromUtf8(path_);
    HoldRequest request;
    if (!ReadRequest(path, request) || request.entry != NameOf(entry))
        return;
    if (request.call > 1) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << request.entry << ' ' << request.call - 1 << '\n';
        return;
    }
    std::filesystem::path held = path;
    held += ".held";
    std::error_code error;
    std::filesystem::rename(path, held, error);
    if (error)
        return;
    // A test that never lets go (it failed, or the caller itself waits on this call)
    // gets its call back after a minute instead of hanging for good.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::filesystem::exists(held, error) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::filesystem::remove(held, error);
}

}  // namespace kest::sim
