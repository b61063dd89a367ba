// platform/arguments.h on POSIX: the bytes as the user's terminal or the caller gave them (a
// path is bytes here too).
#include "platform/arguments.h"

namespace host {
namespace {
std::vector<std::string>& recorded() {
  static std::vector<std::string> args;
  return args;
}
} // namespace

std::vector<std::string> arguments(int argc, char** argv) {
  recorded().assign(argv, argv + argc);
  return recorded();
}

const std::vector<std::string>& recorded_arguments() { return recorded(); }

} // namespace host
