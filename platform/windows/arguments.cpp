// platform/arguments.h on Windows: the command line in UTF-8, from the UTF-16 line itself.
#include "platform/arguments.h"

#include <cstddef>
#include <memory>
#include <windows.h>

#include <shellapi.h>

#include "platform/windows/utf8.h"

namespace host {
namespace {

std::vector<std::string>& recorded() {
  static std::vector<std::string> args;
  return args;
}

struct LocalFreed {
  void operator()(wchar_t** p) const { static_cast<void>(LocalFree(p)); }
};

} // namespace

// main()'s argv is in the ANSI code page, which turns a name outside it into '?'; the line
// itself is UTF-16, split as the C runtime splits it.
std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<wchar_t*[], LocalFreed> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (wide == nullptr || count != argc) {
    recorded().assign(argv, argv + argc);
    return recorded();
  }
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(windows::utf8_of(wide[i]));
  recorded() = args;
  return args;
}

const std::vector<std::string>& recorded_arguments() { return recorded(); }

} // namespace host
