// The workbench's one error: a sentence for the user and the status it ends the command with.
// Commands throw it; main prints it, once, as "pesadora-lab: SENTENCE", with the one printer
// below that also says what a command reports and goes on (a file of `test` that is no
// scenario).
#pragma once

#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lab {

// Usage errors and bad input (a file that is no image, a value out of range, an unreadable
// file): status 2. A failed expectation or output that could not be written: status 1.
inline constexpr int BAD_INPUT = 2;
inline constexpr int FAILED = 1;

class Error : public std::runtime_error {
public:
  Error(int status, const std::string& sentence) : std::runtime_error(sentence), status_(status) {}
  [[nodiscard]] int status() const { return status_; }

private:
  int status_;
};

// The program's name before a text: "pesadora-lab: TEXT".
inline std::string with_name(std::string_view text) {
  return std::string("pesadora-lab: ").append(text);
}

// The one printer of the workbench's sentences: one line on standard error.
inline void say(std::string_view sentence) { std::cerr << with_name(sentence) << "\n"; }

[[noreturn]] inline void refuse(const std::string& sentence) { throw Error(BAD_INPUT, sentence); }
[[noreturn]] inline void fail(const std::string& sentence) { throw Error(FAILED, sentence); }

} // namespace lab
