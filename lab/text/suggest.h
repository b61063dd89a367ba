// "Did you mean": the known names nearest to a mistyped one, as git suggests a command.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lab {

// How many single-character insertions, deletions or substitutions turn `a` into `b`, letters
// compared without case; anything over `most` is counted as most + 1, so that a long word
// costs no more than a short one.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t most);

// "" when no name is within two edits of `word`; otherwise the end of a sentence:
// `; did you mean "wait"?` or `; did you mean one of "a", "b"?` (the nearest, in the order
// given).
std::string did_you_mean(std::string_view word, std::span<const std::string> names);

} // namespace lab
