// Console that records, keyboard fed by the test, exit that throws.
#include "tests/support/fake_host.h"

#include <deque>

#include "host/host.h"

namespace fake {
std::string console;
int flushes = 0;

namespace {
std::deque<unsigned char> waiting;
} // namespace

void type(std::string_view keys) { waiting.insert(waiting.end(), keys.begin(), keys.end()); }
} // namespace fake

namespace host {
void gotoxy(int /*x*/, int /*y*/) {}
void hide_cursor() {}
void put(char c) { fake::console.push_back(c); }
void print(const char* text) { fake::console.append(text); }
void flush() { ++fake::flushes; }

bool kbhit() { return !fake::waiting.empty(); }
uint8_t getch() {
  if (fake::waiting.empty()) return 0;
  const uint8_t c = fake::waiting.front();
  fake::waiting.pop_front();
  return c;
}

void exit(int status) { throw fake::Exit{status}; }
} // namespace host
