/*
 * Hashes compared sector pairs on a worker thread. Add queues a pair under mutex_ and returns its
 * job number, and Work hashes the jobs in queue order with the lock released. WaitFor, File and
 * Chip block on changed_ until hashed_ passes a job.
 */
#include "flash/RangeDigests.h"

#include "base/Geometry.h"

namespace kest {

// worker_ is declared last, so every other member exists before Work starts.
RangeDigests::RangeDigests() : worker_([this] { Work(); }) {}

RangeDigests::~RangeDigests()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

std::uint64_t RangeDigests::Add(const std::uint8_t* fileSector, const std::uint8_t* chipSector, bool equal)
{
    std::uint64_t job = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({fileSector, chipSector, equal});
        job = added_++;
    }
    changed_.notify_all();
    return job;
}

void RangeDigests::WaitFor(std::uint64_t job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Jobs are numbered from 0: after Add returned 0 and 1, WaitFor(1) returns once hashed_
    // reaches 2.
    changed_.wait(lock, [&] { return hashed_ > job; });
}

std::string RangeDigests::File()
{
    if (added_ > 0)
        WaitFor(added_ - 1);
    return file_.HexDigest();
}

std::string RangeDigests::Chip()
{
    if (added_ > 0)
        WaitFor(added_ - 1);
    return chip_ ? chip_->HexDigest() : file_.HexDigest();
}

void RangeDigests::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const Job job = queue_.front();
        lock.unlock();
        Hash(job);
        lock.lock();
        queue_.pop_front();
        ++hashed_;
        changed_.notify_all();
    }
}

void RangeDigests::Hash(const Job& job)
{
    // At the first unequal pair the chip digest forks from the file's state, which then equals the
    // chip's for all the earlier, equal sectors.
    if (!chip_ && !job.equal)
        chip_ = file_;
    file_.Update(job.file, SectorSize);
    if (chip_)
        chip_->Update(job.chip, SectorSize);
}

}  // namespace kest
