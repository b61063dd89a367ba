// Keyboard: polled, never waiting, one byte per read. At the end of a file or pipe of keys
// the keyboard stays idle for good.
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "host/posix/console.h"
#include "host/posix/port.h"
#include "host/posix/terminal.h"

namespace host::posix {
namespace {
bool idle_for_good = false;

bool from_terminal() {
  static const bool tty = Terminal::instance().input_is_terminal();
  return tty;
}
} // namespace

bool kbhit() {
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
  unsigned char c = 0;
  ssize_t r = 0;
  do {
    r = ::read(STDIN_FILENO, &c, 1);
  } while (r < 0 && errno == EINTR);
  if (r == 1) {
    posix::console_key_read();
    return c;
  }
  // A terminal in keypad mode reads 0 bytes when nothing waits; anything else has ended.
  if (!(r == 0 && from_terminal()) && !(r < 0 && errno == EAGAIN)) idle_for_good = true;
  return 0;
}

} // namespace host::posix
