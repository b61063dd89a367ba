// Writing a whole buffer to a file descriptor; async-signal-safe.
#pragma once

#include <cstddef>

namespace host::posix {
// Retries after a signal and after a partial write; false when the descriptor fails.
bool write_all(int fd, const void* data, std::size_t n);
// Waits until the descriptor takes data (a timeout of -1: however long); poll's result.
int wait_writable(int fd, int timeout_ms);
} // namespace host::posix
