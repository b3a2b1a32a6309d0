// The recording sleeper: the timing model checked without a clock.
#include <string>

#include "sim/DeviceTiming.h"
#include "sim/SystemFiles.h"

namespace kest::sim {

namespace {

// Its time stands still but for the waits, so each line is exactly what the model asked
// for, whatever the load of the machine.
class WaitRecorder : public Sleeper {
public:
    explicit WaitRecorder(const std::string& path) : file_(path) {}

    DeviceMoment Now() override { return now_; }

    void SleepUntil(DeviceMoment due, EntryPoint call) override
    {
        if (due <= now_)
            return;
        file_.Write(std::string(NameOf(call)) + " " + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(due - now_).count()) + "\n");
        now_ = due;
    }

private:
    AppendFile file_;
    DeviceMoment now_{};
};

}  // namespace

std::unique_ptr<Sleeper> RecordingSleeper(const std::string& path)
{
    return std::make_unique<WaitRecorder>(path);
}

}  // namespace kest::sim
