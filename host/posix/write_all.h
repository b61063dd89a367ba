// Writing a whole buffer to a file descriptor; async-signal-safe.
#pragma once

#include <cstddef>

namespace host::posix {
// Retries after a signal and after a partial write; false when the descriptor fails.
bool write_all(int fd, const void* data, std::size_t n);
} // namespace host::posix
