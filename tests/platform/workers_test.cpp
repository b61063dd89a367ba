// The POSIX workers, with this program as its own worker: the shared cases of the worker pool
// (tests/platform/workers_contract.h) and POSIX's own, a worker killed by a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "platform/arguments.h"
#include "tests/platform/workers_contract.h"

namespace workers_contract {

std::uint64_t this_process() { return static_cast<std::uint64_t>(::getpid()); }

void set_variable(const char* name, const char* value) {
  const int done = value == nullptr ? ::unsetenv(name) : ::setenv(name, value, 1);
  ASSERT_EQ(done, 0) << name;
}

void write_output(std::string_view bytes) {
  static_cast<void>(::write(STDOUT_FILENO, bytes.data(), bytes.size()));
}

void exit_now(unsigned code) { ::_exit(static_cast<int>(code)); }

void hang() {
  for (;;) ::pause();
}

const std::vector<Case>& port_cases() {
  static const std::vector<Case> all = {
      {"WorkerThatIsKilled", 1, PLENTY, ODD_JOB,
       "was killed by signal 9 (Killed) before it gave a result",
       [](std::size_t i) {
         if (i == ODD_JOB) static_cast<void>(::raise(SIGKILL));
         return result_here(i);
       }},
  };
  return all;
}

INSTANTIATE_TEST_SUITE_P(Posix, Workers, testing::ValuesIn(port_cases()), name_of);

} // namespace workers_contract

int main(int argc, char** argv) {
  // A worker is started with the arguments the program was given.
  static_cast<void>(host::arguments(argc, argv));
  if (const char* name = std::getenv(workers_contract::CASE_VARIABLE); name != nullptr)
    return workers_contract::serve(name);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
