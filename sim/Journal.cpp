#include "sim/Journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kest::sim {

Journal::Journal(const std::string& path)
{
    if (!path.empty())
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

Journal::~Journal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void Journal::WriteLine(const std::string& line)
{
    // One write per line: with O_APPEND, lines from two loaded copies never interleave.
    const char* rest = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t done = ::write(fd_, rest, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        rest += done;
        left -= static_cast<std::size_t>(done);
    }
}

}  // namespace kest::sim
