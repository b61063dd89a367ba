// The keypad's keys as the workbench writes them in its messages and its answers: lists of
// their letters or names, from the one table beside the firmware's key codes.
#pragma once

#include <string>
#include <string_view>

#include "firmware/keys.h"

namespace lab {

// The keys' letters (or names) joined by `between`, the last two by `last`: key_list(", ",
// " and ") is "c, x, v, z and e".
std::string key_list(std::string_view between, std::string_view last, bool names = false);

} // namespace lab
