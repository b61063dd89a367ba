// Files the workbench writes whole: scenarios, recordings, Intel HEX.
#pragma once

#include <string>
#include <string_view>

namespace lab {

// Replaces `path` with `text` through a file beside it and a rename, so that a reader, a kill
// or a full disk leaves the old file or the new one, never a part. Returns a sentence naming
// what failed, or an empty string.
std::string replace_file(const std::string& path, std::string_view text);

} // namespace lab
