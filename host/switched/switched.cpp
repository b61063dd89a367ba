// host.h for the workbench: the in-memory host, or this platform's console, keyboard and
// signals around an EEPROM kept in memory. One branch per call; the program's own host has none.
// Written once over the platform's port (port.h, found on the port's folder).
#include "host/switched.h"

#include <algorithm>
#include <utility>

#include "host/host.h"
#include "host/memory/memory_host.h"
#include "port.h"

namespace host::switched {
namespace {
HostMode mode = HostMode::memory;
KeyWatcher* watcher = nullptr;
bool key_read = false;
bool terminal() { return mode != HostMode::memory; }
// A recorded session keeps the EEPROM in memory: it never writes a file.
bool on_disk() { return mode == HostMode::program; }
} // namespace

void use_host(HostMode m) { mode = m; }
void watch_keys(KeyWatcher* w) { watcher = w; }

bool take_key_read() { return std::exchange(key_read, false); }

} // namespace host::switched

namespace host {
using switched::terminal;

void gotoxy(int x, int y) { terminal() ? port::gotoxy(x, y) : memory::gotoxy(x, y); }
void hide_cursor() { terminal() ? port::hide_cursor() : memory::hide_cursor(); }
// The console's hot path: a scenario's million passes go the memory way.
[[gnu::noinline]] void put_on_terminal(char c) { port::put(c); }
void put(char c) {
  if (terminal()) [[unlikely]] {
    put_on_terminal(c);
  } else {
    memory::put(c);
  }
}
void put(std::span<const char> text) { terminal() ? port::put(text) : memory::put(text); }
void print(const char* text) { terminal() ? port::print(text) : memory::print(text); }
void flush() { terminal() ? port::flush() : memory::flush(); }
bool kbhit() { return terminal() ? port::kbhit() : memory::kbhit(); }

uint8_t getch() {
  if (!terminal()) return memory::getch();
  const uint8_t c = port::getch();
  if (c != 0) switched::key_read = true;
  if (c != 0 && switched::watcher != nullptr && !switched::watcher->key(c)) return 0;
  return c;
}

using switched::on_disk;
std::size_t eeprom_load(std::span<uint8_t> image) {
  const std::size_t n = on_disk() ? port::eeprom_load(image) : memory::eeprom_load(image);
  if (switched::watcher != nullptr)
    switched::watcher->loaded(image.first(std::min(n, image.size())));
  return n;
}
void eeprom_write(uint8_t cell, uint8_t value) {
  on_disk() ? port::eeprom_write(cell, value) : memory::eeprom_write(cell, value);
}

void pass_end() {
  if (terminal()) port::pass_end();
}

void exit(int status) {
  if (terminal() && switched::watcher != nullptr) switched::watcher->ending(status);
  terminal() ? port::exit(status) : memory::exit(status);
}
} // namespace host
