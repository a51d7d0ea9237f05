/*
 * Calls write(2) until every byte is out, retrying on EINTR and stopping early on any other error
 * or on a write that takes nothing.
 */
#include "common/PosixIo.h"

#include <cerrno>
#include <unistd.h>

namespace PosixIo {

std::size_t writeAll(int fd, const char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

} // namespace PosixIo
