// Small scenario files that the workbench's tests write and run: one that passes on the root
// menu's first picture, and one whose expected value a first start never has.
#pragma once

#include <string>

namespace support {

inline const std::string PASSES =
    "steps:\n  - wait: 1\n  - expect-row: {row: 1, contains: \"Weigth\"}\n";
inline const std::string FAILS = "steps:\n  - wait: 1\n  - expect-value: {tdescarga: 21}\n";

} // namespace support
