// pesadora-lab run as a user runs it, in the current folder: its output, errors and status.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
  std::vector<const char*> argv{PESADORA_LAB};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool device = out_path.rfind("/dev/", 0) == 0;
    const int out = ::open(out_path.empty() ? "lab.out" : out_path.c_str(),
                           device ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("lab.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int input = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    if (out < 0 || err < 0 || input < 0) ::_exit(NOT_OPENED);
    ::dup2(input, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execv(PESADORA_LAB, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          out_path.empty() ? support::read_file("lab.out") : std::string(),
          support::read_file("lab.err")};
}

} // namespace labtest
