// Writing a whole buffer to a Windows handle.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::windows {
// Retries after a partial write; false when the handle fails, with the reason in *err (a
// Windows error code).
bool write_all(void* handle, const void* data, std::size_t n, uint32_t* err);
// The reason a write or a call failed, as one lower-case phrase.
const char* error_text(uint32_t err);
} // namespace host::windows
