// The one check of standard output at the end of a command's writing.
#include "lab/text/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace lab {

std::string unwritten_output(int err) {
  static bool told = false;
  if (told) return {};
  errno = 0;
  if (std::cout.flush() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return {};
  told = true;
  if (errno != 0) err = errno;
  return "standard output cannot be written" +
         (err != 0 ? std::string(" (") + std::strerror(err) + ")" : std::string());
}

} // namespace lab
