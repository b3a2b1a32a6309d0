/*
 * Hashes buffers on a worker thread while the caller fills the next ones. It uses a ring of fixed
 * slots and the counters queued_ and hashed_, guarded by one mutex and one condition variable. For
 * each buffer the caller takes NextSlot, fills it, then calls Hash with its length. Finish waits
 * until every queued buffer has been hashed and returns the hex digest. Buffers are hashed in the
 * order they were queued.
 */
#include "dump/HashBehind.h"

namespace kest {

HashBehind::HashBehind(std::size_t slots, std::size_t slotBytes)
    : slots_(slots, std::vector<std::uint8_t>(slotBytes)), lengths_(slots, 0), worker_([this] { Work(); })
{
}

HashBehind::~HashBehind()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

std::uint8_t* HashBehind::NextSlot()
{
    std::unique_lock lock(mutex_);
    // The slot of buffer `queued_` last held buffer `queued_ - slots`.
    changed_.wait(lock, [this] { return queued_ < hashed_ + slots_.size(); });
    return slots_[queued_ % slots_.size()].data();
}

void HashBehind::Hash(std::size_t length)
{
    {
        std::lock_guard lock(mutex_);
        lengths_[queued_ % slots_.size()] = length;
        ++queued_;
    }
    changed_.notify_all();
}

std::string HashBehind::Finish()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return hashed_ == queued_; });
    return digest_.HexDigest();
}

void HashBehind::Work()
{
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || hashed_ < queued_; });
        if (stopping_)
            return;
        const std::size_t slot = hashed_ % slots_.size();
        const std::size_t length = lengths_[slot];
        // The worker hashes outside the lock so the caller can keep queuing. The slot is not
        // handed out again until hashed_ moves past it.
        lock.unlock();
        digest_.Update(slots_[slot].data(), length);
        lock.lock();
        ++hashed_;
        changed_.notify_all();
    }
}

}  // namespace kest
