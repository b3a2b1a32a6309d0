#include "dump/DumpFile.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/Geometry.h"
#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"
#include "dump/DiskFile.h"

namespace kest {

namespace {

const char* AsChars(const std::uint8_t* bytes)
{
    return reinterpret_cast<const char*>(bytes);
}

// The message "Cannot <action> file <name>" stays as it is; the reason follows it.
[[noreturn]] void RaiseWithReason(const std::string& message, const std::string& reason)
{
    throw KestruneError(reason.empty() ? message : message + ". " + reason);
}

// The reason of a failed open, taken at once, before anything else sets errno; none
// when the system gave none.
std::string LastSystemReason()
{
    return errno != 0 ? std::generic_category().message(errno) : std::string();
}

}  // namespace

// One record at a time, on its own thread: the partial file is put on the disk, then the
// record that counts its sectors. The read hands over a record and goes on reading.
class PartRecordKeeper {
public:
    PartRecordKeeper(const DumpFamily& dump, std::filesystem::path partial)
        : dump_(dump), partial_(std::move(partial)), thread_([this] { Loop(); })
    {
    }
    ~PartRecordKeeper()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PartRecordKeeper(const PartRecordKeeper&) = delete;
    PartRecordKeeper& operator=(const PartRecordKeeper&) = delete;

    // Waits for the record handed over before, which a disk that keeps pace has long
    // written, so that the one on the disk is never more than one interval behind this.
    void HandOver(const PartRecord& record)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !pending_ && !busy_; });
        pending_ = record;
        changed_.notify_all();
    }
    // Waits until the record handed over is on the disk, or given up.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !pending_ && !busy_; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return pending_ || quit_; });
            if (!pending_)
                return;
            const PartRecord record = *pending_;
            pending_.reset();
            busy_ = true;
            lock.unlock();
            if (FlushToDisk(partial_))
                dump_.WritePartRecord(record);
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    DumpFamily dump_;
    std::filesystem::path partial_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<PartRecord> pending_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;  // last: it starts once everything it uses is there
};

DumpFileWriter::DumpFileWriter(const DumpFamily& dump, const PartRecord& record, PartRecordClock now)
    : dump_(dump), record_(record), partial_(dump.PartPath()), now_(std::move(now))
{
    RefuseTargetsThatAreNoRegularFile(dump_);
    std::ios::openmode mode = std::ios::binary | std::ios::out | std::ios::trunc;
    if (record_.sectors > 0) {
        // A sector cut off when the earlier run died is read again.
        std::error_code error;
        std::filesystem::resize_file(partial_, std::uint64_t{record_.sectors} * SectorSize, error);
        if (error)
            throw KestruneError("Cannot create file " + dump_.Name());
        mode = std::ios::binary | std::ios::out | std::ios::app;
    }
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    file_.open(partial_, mode);
    if (!file_.is_open())
        RaiseWithReason("Cannot create file " + dump_.Name(), LastSystemReason());
    dump_.WritePartRecord(record_);
    recorded_ = now_();
}

DumpFileWriter::~DumpFileWriter()
{
    if (!done_)
        CloseKeepingWholeSectors();
}

bool DumpFileWriter::WriteSector(const std::uint8_t* sector)
{
    if (!file_.write(AsChars(sector), SectorSize))
        return false;
    ++record_.sectors;
    if (now_() - recorded_ >= kPartRecordInterval)
        RecordSectorsOnDisk();
    return true;
}

void DumpFileWriter::RecordSectorsOnDisk()
{
    recorded_ = now_();
    if (!file_.flush())
        return;
    if (!keeper_)
        keeper_ = std::make_unique<PartRecordKeeper>(dump_, partial_);
    keeper_->HandOver(record_);
}

void DumpFileWriter::Commit()
{
    done_ = true;
    if (keeper_)
        keeper_->Wait();
    file_.flush();
    file_.close();
    if (file_.fail())
        throw KestruneError("Cannot write file " + PartialName());
    try {
        dump_.CommitPart();
    } catch (const KestruneError&) {
        // The sectors are all there: a later read that continues only renames them.
        if (FlushToDisk(partial_))
            dump_.WritePartRecord(record_);
        throw;
    }
}

void DumpFileWriter::CloseKeepingWholeSectors()
{
    done_ = true;
    if (keeper_)
        keeper_->Wait();
    file_.close();
    if (record_.sectors == 0) {
        dump_.DiscardPart();
        return;
    }
    std::error_code ignored;  // a device that cannot be cut (or is gone) keeps what it has
    std::filesystem::resize_file(partial_, std::uint64_t{record_.sectors} * SectorSize, ignored);
    if (FlushToDisk(partial_))
        dump_.WritePartRecord(record_);
}

DumpFileReader::DumpFileReader(const std::string& fileName)
{
    // A folder opens for reading on some systems and a pipe waits for a writer; neither
    // holds a dump.
    std::error_code ignored;
    const std::filesystem::path path = PathFromUtf8(fileName);
    if (!std::filesystem::is_regular_file(path, ignored))
        RaiseWithReason("Cannot open file " + fileName, WhyNoRegularFile(path));
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    file_.open(path, std::ios::binary | std::ios::in);
    if (!file_.is_open())
        RaiseWithReason("Cannot open file " + fileName, LastSystemReason());
}

std::uint64_t DumpFileReader::Size()
{
    file_.clear();
    file_.seekg(0, std::ios::end);
    std::streamoff size = file_.tellg();
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

bool DumpFileReader::ReadSector(std::uint64_t offset, std::uint8_t* sector)
{
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(reinterpret_cast<char*>(sector), SectorSize);
    return file_.gcount() == SectorSize;
}

std::optional<std::uint8_t> DumpFileReader::ReadByte(std::uint64_t offset)
{
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    char byte = 0;
    if (!file_.read(&byte, 1))
        return std::nullopt;
    return static_cast<std::uint8_t>(byte);
}

void DumpFileReader::Close()
{
    file_.close();
}

}  // namespace kest
