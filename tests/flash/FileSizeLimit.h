// A nearly full disk, for the length of a scope: no file of the process grows past a limit.
// POSIX only: Windows has neither a per-process file size limit nor an always-full
// device, so the tests that use them are left out of its builds.
#pragma once
#ifndef _WIN32

#include <csignal>
#include <sys/resource.h>

namespace kest::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = nullptr;
};

}  // namespace kest::test
#endif
