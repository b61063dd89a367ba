// Time from a key written to the simulator's pseudo-terminal until the picture shows its
// effect: the cursor marker moving between the first two rows of the root menu.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Reads until `needle` shows up in output that arrived after the call; false on time-out.
bool wait_for(int fd, const std::string& needle) {
  std::string window;
  const auto end = clock_type::now() + std::chrono::seconds(5);
  char buf[65536];
  while (clock_type::now() < end) {
    pollfd in{fd, POLLIN, 0};
    if (::poll(&in, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    window.append(buf, static_cast<std::size_t>(n));
    if (window.find(needle) != std::string::npos) return true;
    if (window.size() > needle.size()) window.erase(0, window.size() - needle.size());
  }
  return false;
}

// Output that was already on its way when the key was sent.
void drain(int fd) {
  char buf[65536];
  pollfd in{fd, POLLIN, 0};
  while (::poll(&in, 1, 0) > 0 && ::read(fd, buf, sizeof buf) > 0) {
  }
}

} // namespace

int main(int argc, char** argv) {
  const int rounds =
      std::max(1, argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 200);
  int master = -1;
  winsize ws{24, 80, 0, 0};
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    // Another program and its arguments may follow the count: the workbench's run, say.
    if (argc > 2) {
      ::execv(argv[2], argv + 2);
    } else {
      ::execl(PESADORA_EXE, PESADORA_EXE, nullptr);
    }
    ::_exit(127);
  }
  if (!wait_for(master, "*>Weigth")) return 1;
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const bool down = i % 2 == 0;
    drain(master);
    const auto t0 = clock_type::now();
    if (::write(master, down ? "c" : "x", 1) != 1) return 1;
    if (!wait_for(master, down ? "*>state" : "*>Weigth")) return 1;
    ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  std::sort(ms.begin(), ms.end());
  std::printf("key to picture in a pseudo-terminal (%s): median %.3f ms, p90 %.3f ms, max %.3f ms "
              "(%d keys)\n",
              argc > 2 ? "pesadora-lab run" : "pesadora", ms[ms.size() / 2], ms[ms.size() * 9 / 10],
              ms.back(), rounds);
  return 0;
}
