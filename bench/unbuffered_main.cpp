// The simulator with one write per repaint, as before the console gathered its output: the
// reference that the pipe figures of `make bench` are measured against. It runs the board's
// life cycle as the program does, on the in-memory host.
#include <span>
#include <unistd.h>

#include "board/cycle.h"
#include "host/memory/memory_host.h"

namespace {
void write_now(std::span<const char> bytes) {
  if (::write(STDOUT_FILENO, bytes.data(), bytes.size()) < 0) ::_exit(0);
}
} // namespace

int main() {
  host::memory::on_flush(write_now);
  board::power_on();
  board::run([] { return true; });
}
