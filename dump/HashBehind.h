// A SHA-256 fed on a thread of its own, a few buffers behind the code that fills them:
// a tool that writes a dump at the speed of the page cache would otherwise spend as long
// hashing it as reading it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dump/Sha256Digest.h"

namespace kest {

class HashBehind {
public:
    // `slots` buffers of `slotBytes` each, filled and hashed in turn.
    HashBehind(std::size_t slots, std::size_t slotBytes);
    // Stops the worker; buffers not hashed yet are dropped.
    ~HashBehind();
    HashBehind(const HashBehind&) = delete;
    HashBehind& operator=(const HashBehind&) = delete;

    // The next buffer to fill, once the worker is done with what it held before.
    std::uint8_t* NextSlot();
    // Queues the first `length` bytes of the buffer NextSlot() answered last.
    void Hash(std::size_t length);
    // Waits for every queued buffer; the digest as 64 lower-case hexadecimal digits.
    std::string Finish();

private:
    void Work();

    std::vector<std::vector<std::uint8_t>> slots_;
    std::vector<std::size_t> lengths_;
    Sha256 digest_;  // touched by the worker only until Finish()

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t queued_ = 0;  // buffers handed over
    std::uint64_t hashed_ = 0;  // buffers the worker is done with
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace kest
