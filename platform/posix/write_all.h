// Writing a whole buffer to a file descriptor; async-signal-safe.
#pragma once

#include <cstddef>

namespace host::posix {
// Retries after a signal and after a partial write; false when the descriptor fails.
bool write_all(int fd, const void* data, std::size_t n);
// The same, until give_way() says a signal to end has arrived: from then on a piece goes out
// only when the descriptor takes it within what is left of the end's budget, so a reader or a
// terminal that stopped taking data never holds the end. Giving way is no failure of the
// descriptor.
bool write_all(int fd, const void* data, std::size_t n, bool (*give_way)());
// The milliseconds left of the one budget that every write at the end shares (under a second
// from the first of them, which starts it); 0 once it is spent.
int final_wait_ms();
// Waits until the descriptor takes data (a timeout of -1: however long); poll's result.
int wait_writable(int fd, int timeout_ms);
} // namespace host::posix
