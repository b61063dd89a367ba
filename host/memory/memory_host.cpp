// In-memory host: a console buffer, a queue of keys, the EEPROM file as bytes, exit that
// throws.
#include "host/memory/memory_host.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>

#include "base/geometry.h"

namespace host::memory {
// Output bytes gather in a fixed buffer until flush() hands them to the check, counts the flush
// and empties the buffer. Keys typed join a queue that getch() takes from the front, and the
// EEPROM services work on an optional byte string. All of it is namespace-level state with no
// lock, so there is one device at a time; save() and restore() copy its part out and back in.
std::string console;
int flushes = 0;

namespace {
bool recording = false;
FlushCheck check = nullptr;
// The bytes of the flush under way: the scroll or one picture, with room to spare. char8_t,
// so that a store into it cannot alias the fill level.
std::array<char8_t, PENDING_BYTES> pending;
std::size_t pending_used = 0;
std::deque<unsigned char> waiting;
std::optional<std::string> the_file;

// Out of the way of the scenario runner's million passes, which record nothing.
[[gnu::noinline]] void record_char(char c) { console.push_back(c); }

// Once the buffer is full, further bytes are left out of the flush but still reach the console's
// record.
void gather(char c) {
  if (pending_used < pending.size()) pending[pending_used++] = static_cast<char8_t>(c);
  if (recording) [[unlikely]]
    record_char(c);
}
} // namespace

void reset() {
  console.clear();
  flushes = 0;
  recording = false;
  check = nullptr;
  pending_used = 0;
  waiting.clear();
  the_file.reset();
}

// Bytes beyond the fill level are leftovers of earlier flushes, so they take no part. The levels
// are compared first, which makes both ranges equally long.
bool State::operator==(const State& other) const {
  return waiting == other.waiting && file == other.file && pending_used == other.pending_used &&
         flushes == other.flushes &&
         std::equal(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pending_used),
                    other.pending.begin());
}

void save(State& into) {
  into.waiting.assign(waiting.begin(), waiting.end());
  into.file = the_file;
  std::copy_n(pending.begin(), pending_used, into.pending.begin());
  into.pending_used = pending_used;
  into.flushes = flushes;
}

void restore(const State& from) {
  waiting.assign(from.waiting.begin(), from.waiting.end());
  the_file = from.file;
  std::copy_n(from.pending.begin(), from.pending_used, pending.begin());
  pending_used = from.pending_used;
  flushes = from.flushes;
}

// The earlier settings are kept, not assumed, so these can nest; a record() or on_flush() made
// meanwhile is undone at the end.
Unobserved::Unobserved() : recording_(recording), check_(check) {
  recording = false;
  check = nullptr;
}

Unobserved::~Unobserved() {
  recording = recording_;
  check = check_;
}

void record(bool on) { recording = on; }
void on_flush(FlushCheck c) { check = c; }

void type(std::string_view keys) { waiting.insert(waiting.end(), keys.begin(), keys.end()); }
std::size_t keys_waiting() { return waiting.size(); }

void set_file(std::optional<std::string> bytes) { the_file = std::move(bytes); }
const std::optional<std::string>& file() { return the_file; }
std::string file_bytes() { return the_file.value_or(std::string()); }

void gotoxy(int /*x*/, int /*y*/) {}
void hide_cursor() {}
void put(char c) { gather(c); }
void put(std::span<const char> text) {
  // With 1000 bytes gathered, a text of 100 adds 24 to the flush, while the record takes all 100.
  const std::size_t n = std::min(text.size(), pending.size() - pending_used);
  std::memcpy(pending.data() + pending_used, text.data(), n);
  pending_used += n;
  if (recording) [[unlikely]]
    console.append(text.data(), text.size());
}
void print(const char* text) {
  for (const char* c = text; *c != '\0'; ++c) gather(*c);
}
void flush() {
  if (check != nullptr) {
    // The span views the buffer itself: a check that needs the bytes later must copy them.
    check(std::span<const char>(reinterpret_cast<const char*>(pending.data()), pending_used));
  }
  ++flushes;
  pending_used = 0;
}

bool kbhit() { return !waiting.empty(); }
uint8_t getch() {
  // A typed zero byte also returns 0; kbhit() tells the two apart.
  if (waiting.empty()) return 0;
  const uint8_t c = waiting.front();
  waiting.pop_front();
  return c;
}

std::size_t eeprom_load(std::span<uint8_t> image) {
  if (!the_file) return 0;
  const std::size_t n = std::min(image.size(), the_file->size());
  std::copy_n(the_file->begin(), n, image.begin());
  return n;
}

void eeprom_write(uint8_t cell, uint8_t value) {
  std::string& f = the_file ? *the_file : the_file.emplace();
  // A 10-byte file grows to 256 with zeros in cells 10 to 255, and a longer one is cut, so every
  // uint8_t cell is in range.
  f.resize(EEPROM_CELLS, '\0');
  f[cell] = static_cast<char>(value);
}

void pass_end() {}

void exit(int status) { throw Exit{status}; }
} // namespace host::memory
