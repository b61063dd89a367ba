// What a first start writes: the firmware's own start-up run on the device in memory.
#pragma once

#include <optional>
#include <string>

namespace lab {

// The image that a first start makes of the file (none: no file): the marker and the
// defaults, every other cell as the file had it. The firmware's own start-up makes it, on the
// device in memory, which is left as it was.
std::string first_start_image(const std::optional<std::string>& file = std::nullopt);

} // namespace lab
