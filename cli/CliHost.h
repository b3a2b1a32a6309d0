// What a long flash operation asks of its surroundings, answered from the command line:
// the option boxes from their flags, progress on standard error, Stop from a signal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Progress.h"
#include "flash/OperationHost.h"

namespace kest::cli {

class CliHost : public OperationHost {
public:
    CliHost(bool writeVerify, bool skipBadBlocks, int flashIndex, ProgressLine& progress)
        : writeVerify_(writeVerify), skipBadBlocks_(skipBadBlocks), flashIndex_(flashIndex), progress_(progress)
    {
    }

    bool WriteVerifyChecked() const override { return writeVerify_; }
    bool SkipBadBlocksChecked() const override { return skipBadBlocks_; }
    int SelectedFlashIndex() const override { return flashIndex_; }

    // The window's bar has its own scale (the erase bar always 1024); the line on
    // standard error counts the sectors the run really walks.
    void SetProgressRange(int) override {}
    void StepProgress() override;
    void ResetProgress() override {}
    void ProcessEvents() override {}
    void ShowMessage(const std::string& text) override { message_ = text; }
    bool StopRequested() const override;
    void SectorOutcome(std::uint32_t sector, SectorState state) override;

    const std::string& Message() const { return message_; }
    std::uint32_t SectorsDone() const { return sectorsDone_; }
    // The chip's sectors that carry the bad-block mark, in the order the run met them.
    const std::vector<std::uint32_t>& BadSectors() const { return badSectors_; }
    // Every run's message ends by saying so when its log could not be written.
    bool LogWritten() const;

private:
    bool writeVerify_;
    bool skipBadBlocks_;
    int flashIndex_;
    ProgressLine& progress_;
    std::string message_;
    std::uint32_t sectorsDone_ = 0;
    std::vector<std::uint32_t> badSectors_;
};

}  // namespace kest::cli
