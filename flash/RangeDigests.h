// The two SHA-256 digests of a verify, the file's compared sectors and the chip's,
// computed on a thread of their own while the run reads the next sector: hashing costs
// as much as reading, and a slow chip should not wait for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "dump/Sha256Digest.h"

namespace kest {

class RangeDigests {
public:
    RangeDigests();
    // Stops the worker; sectors not hashed yet are dropped.
    ~RangeDigests();
    RangeDigests(const RangeDigests&) = delete;
    RangeDigests& operator=(const RangeDigests&) = delete;

    // Queues one compared sector of each side. The buffers are read later, on the worker:
    // they must stay unchanged until Finished() has passed the answered job number.
    std::uint64_t Add(const std::uint8_t* fileSector, const std::uint8_t* chipSector, bool equal);
    // Waits until the job with this number, and every one before it, is hashed.
    void WaitFor(std::uint64_t job);

    // Wait for every queued sector; the digests as 64 hexadecimal digits.
    std::string File();
    std::string Chip();

private:
    struct Job {
        const std::uint8_t* file;
        const std::uint8_t* chip;
        bool equal;
    };
    void Work();
    void Hash(const Job& job);

    // Touched by the worker only. While every sector so far was equal on both sides, the
    // two digests are one and only the file's is fed.
    Sha256 file_;
    std::optional<Sha256> chip_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::uint64_t added_ = 0;
    std::uint64_t hashed_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace kest
