// The host in memory: console, keyboard, EEPROM file and exit as plain data, for the tests,
// the fuzzers, the benchmarks and the scenario runner. Nothing touches the file system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host::memory {

// Back to an empty console, no keys, no file; with power_on(), a program just loaded.
void reset();

// Every byte the console received since the last reset, kept while recording is on.
void record(bool on);
extern std::string console;
// flush() calls: the start-up scroll, then one per picture.
extern int flushes;
// Called with the bytes of each flush as it happens.
using FlushCheck = void (*)(std::span<const char> bytes);
void on_flush(FlushCheck check);

// Keys waiting at the keyboard, one per getch().
void type(std::string_view keys);
[[nodiscard]] std::size_t keys_waiting();

// "eeprom.bin" as the start-up finds it: absent, or its bytes. A written cell makes it the
// 256 bytes a save on disk would leave.
void set_file(std::optional<std::string> bytes);
[[nodiscard]] const std::optional<std::string>& file();
// file() as a string, empty when absent.
[[nodiscard]] std::string file_bytes();

// The host's part of a device's state: the keys waiting, the file, the flush under way and the
// flushes counted. Saved with the controller's RAM and restored later, the device goes on as
// if it had never been stopped. The console's record and the flush check are the observers',
// not the device's.
inline constexpr std::size_t PENDING_BYTES = 1024; // a flush's bytes, with room to spare
struct State {
  std::string waiting;
  std::optional<std::string> file;
  std::array<char8_t, PENDING_BYTES> pending{};
  std::size_t pending_used = 0;
  int flushes = 0;

  // The same keys, file, flushes and bytes of the flush under way.
  bool operator==(const State& other) const;
};
// Into `into`, whose buffers are reused.
void save(State& into);
void restore(const State& from);

// While one lives, the console records nothing and the flush check is not called: the passes
// of a device replayed in memory are nobody's to see.
class Unobserved {
public:
  Unobserved();
  ~Unobserved();
  Unobserved(const Unobserved&) = delete;
  Unobserved& operator=(const Unobserved&) = delete;
  Unobserved(Unobserved&&) = delete;
  Unobserved& operator=(Unobserved&&) = delete;

private:
  bool recording_;
  FlushCheck check_;
};

// Thrown by exit(), so the caller sees the status instead of the process ending.
struct Exit {
  int status;
};

// host.h's services in memory; a program links bind.cpp to make them its host.
#include "host/services.inc"

} // namespace host::memory
