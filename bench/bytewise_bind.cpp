// The simulator with its keyboard read one byte a pass, each after a poll, as before keys were
// read in blocks: the reference that the keyed pipe figure of `make bench` is measured
// against. Every other service is the POSIX port's, bound here in place of its bind.cpp.
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "host/host.h"
#include "host/posix/port.h"

namespace host {
namespace {
bool ended = false;
} // namespace

bool kbhit() {
  if (ended) return false;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (::poll(&in, 1, 0) <= 0) return false;
  if ((in.revents & POLLNVAL) != 0) ended = true;
  return !ended && (in.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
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
  ended = true; // the bench reads keys from a file or a pipe, never a terminal
  return 0;
}

void gotoxy(int x, int y) { posix::gotoxy(x, y); }
void hide_cursor() { posix::hide_cursor(); }
void put(char c) { posix::put(c); }
void put(std::span<const char> text) { posix::put(text); }
void print(const char* text) { posix::print(text); }
void flush() { posix::flush(); }
std::size_t eeprom_load(std::span<uint8_t> image) { return posix::eeprom_load(image); }
void eeprom_write(uint8_t cell, uint8_t value) { posix::eeprom_write(cell, value); }
void pass_end() { posix::pass_end(); }
void exit(int status) { posix::exit(status); }
} // namespace host
