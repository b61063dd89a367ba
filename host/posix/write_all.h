// Writing a whole buffer to a file descriptor; async-signal-safe.
#pragma once

#include <cstddef>

namespace host::posix {
// Retries after a signal and after a partial write; false when the descriptor fails.
bool write_all(int fd, const void* data, std::size_t n);
// The same, until give_way() says a signal to end has arrived: from then on a piece goes out
// only when the descriptor takes it within a second, so a reader or a terminal that stopped
// taking data never holds the end. Giving way is no failure of the descriptor.
bool write_all(int fd, const void* data, std::size_t n, bool (*give_way)());
// Waits until the descriptor takes data (a timeout of -1: however long); poll's result.
int wait_writable(int fd, int timeout_ms);
} // namespace host::posix
