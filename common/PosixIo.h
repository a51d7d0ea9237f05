#pragma once

#include <cstddef>

// Plain descriptor I/O shared by the launch log and the document store.
namespace PosixIo {

// Writes as much of [data, data + size) as the descriptor takes, across partial writes and
// interruptions; returns how many bytes were written (less than `size` on an error).
// Async-signal-safe: it calls nothing but write(2).
std::size_t writeAll(int fd, const char *data, std::size_t size);

} // namespace PosixIo
