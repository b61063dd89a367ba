// Keyboard: polled, never waiting. The bytes a poll finds are read at once, as many as are
// there up to a block, and handed out one a pass; only when they are all out is the input
// polled again; at the end a file gets back those not handed out. At the end of a file or pipe
// of keys the keyboard stays idle for good.
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "host/common/key_block.h"
#include "host/posix/console.h"
#include "host/posix/port.h"
#include "host/posix/terminal.h"

namespace host::posix {
namespace {
bool idle_for_good = false;
KeyBlock keys;

bool from_terminal() {
  static const bool tty = Terminal::instance().input_is_terminal();
  return tty;
}

// Only after a poll saw the input ready: a pipe gives what it holds, a file the block's worth,
// neither waits. A terminal gives a byte, as typing is slow and what the program leaves
// unread at its end is the shell's.
std::size_t read_block(std::span<uint8_t> block) {
  const std::size_t want = from_terminal() ? 1 : block.size();
  ssize_t r = 0;
  do {
    r = ::read(STDIN_FILENO, block.data(), want);
  } while (r < 0 && errno == EINTR);
  if (r > 0) return static_cast<std::size_t>(r);
  // A terminal in keypad mode reads 0 bytes when nothing waits; anything else has ended.
  if (!(r == 0 && from_terminal()) && !(r < 0 && errno == EAGAIN)) idle_for_good = true;
  return 0;
}
} // namespace

bool kbhit() {
  if (keys.waiting()) return true;
  if (idle_for_good) return false;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  const int r = ::poll(&in, 1, 0);
  if (r <= 0) return false;
  if ((in.revents & POLLNVAL) != 0) {
    idle_for_good = true; // no standard input at all
    return false;
  }
  return (in.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

uint8_t getch() {
  if (!keys.refill(read_block)) return 0;
  posix::console_key_read();
  return keys.take();
}

void give_back_keys() {
  // A pipe cannot take them back (ESPIPE): its reader after this one gets what follows them.
  if (keys.left() > 0)
    static_cast<void>(::lseek(STDIN_FILENO, -static_cast<off_t>(keys.left()), SEEK_CUR));
}

} // namespace host::posix
