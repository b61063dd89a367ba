// pesadora-lab run as a user runs it, in the current folder: its output, errors and status.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace labtest {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// The status of a run whose standard input or output could not be opened.
constexpr int NOT_OPENED = 125;

// Standard input from `in` (a file, or /dev/null when empty); standard output to a file read
// back, or to `out` (/dev/full, say) and not read. A device is opened as it is, never created:
// as root, a missing /dev/full would otherwise become a plain file for every later test.
inline Ran lab(const std::vector<std::string>& args, const std::string& in = "",
               const std::string& out_path = "") {
  std::vector<std::string> argv{PESADORA_LAB};
  argv.insert(argv.end(), args.begin(), args.end());
  const bool device = out_path.rfind("/dev/", 0) == 0;
  const int out =
      ::open(out_path.empty() ? "lab.out" : out_path.c_str(),
             device ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open("lab.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int input = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY | O_CLOEXEC);
  const int status =
      out < 0 || err < 0 || input < 0
          ? NOT_OPENED << 8
          : support::run(argv, {input, out, err, false, nullptr}, std::chrono::minutes(5));
  for (const int fd : {out, err, input}) {
    if (fd >= 0) ::close(fd);
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          out_path.empty() ? support::read_file("lab.out") : std::string(),
          support::read_file("lab.err")};
}

} // namespace labtest
