// Keyboard: polled, never waiting, one byte per read. From the console only key presses
// count; from a pipe a read comes only after PeekNamedPipe saw a byte; from a file one byte is
// read per pass. At the end of a file or pipe of keys the keyboard stays idle for good.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <windows.h>

#include "host/common/cp437.h"
#include "host/windows/console.h"
#include "host/windows/port.h"
#include "host/windows/terminal.h"

namespace host::windows {
namespace {

enum class Source { undecided, console, pipe, reader, file, idle };
Source source = Source::undecided;

HANDLE in() { return GetStdHandle(STD_INPUT_HANDLE); }

Source decide() {
  const HANDLE h = in();
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Source::idle;
  if (Terminal::instance().input_is_terminal()) return Source::console;
  switch (GetFileType(h)) {
  case FILE_TYPE_PIPE:
    return Source::pipe;
  case FILE_TYPE_DISK:
  case FILE_TYPE_CHAR:
    return Source::file;
  default:
    return Source::idle;
  }
}

// A key that goes down and types a character; everything else in the console's queue (key
// releases, the mouse, focus) is taken out of the way, and a resized window repainted.
bool key_waits() {
  DWORD events = 0;
  if (GetNumberOfConsoleInputEvents(in(), &events) == 0) return false;
  for (; events > 0; --events) {
    INPUT_RECORD rec{};
    DWORD got = 0;
    if (PeekConsoleInputW(in(), &rec, 1, &got) == 0 || got == 0) return false;
    if (rec.EventType == KEY_EVENT && rec.Event.KeyEvent.bKeyDown != 0 &&
        rec.Event.KeyEvent.uChar.UnicodeChar != 0) {
      return true;
    }
    if (rec.EventType == WINDOW_BUFFER_SIZE_EVENT) console_repaint();
    if (ReadConsoleInputW(in(), &rec, 1, &got) == 0) return false;
  }
  return false;
}

// A pipe that cannot be peeked at (wine's pipes from the host system) is read by a thread of
// its own, which waits for the keys so that the main loop never does.
class Reader {
public:
  static Reader& instance() {
    static Reader r;
    return r;
  }
  bool has_key() {
    const std::scoped_lock lock(mutex_);
    return !keys_.empty();
  }
  bool ended() {
    const std::scoped_lock lock(mutex_);
    return keys_.empty() && ended_;
  }
  uint8_t take() {
    const std::scoped_lock lock(mutex_);
    if (keys_.empty()) return 0;
    const uint8_t c = keys_.front();
    keys_.pop_front();
    room_.notify_one();
    return c;
  }

private:
  // Enough keys ahead for any person; a writer with more waits for the program to take them.
  static constexpr std::size_t AHEAD = 4096;

  Reader() {
    // Still reading at the end of the program, which ends it with the process.
    std::thread([this] { run(); }).detach();
  }
  void run() {
    for (;;) {
      unsigned char c = 0;
      DWORD got = 0;
      const bool ok = ReadFile(in(), &c, 1, &got, nullptr) != 0 && got == 1;
      std::unique_lock lock(mutex_);
      if (!ok) {
        ended_ = true;
        return;
      }
      room_.wait(lock, [this] { return keys_.size() < AHEAD; });
      keys_.push_back(c);
    }
  }

  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<uint8_t> keys_;
  bool ended_ = false;
};

// The code page 437 byte of a typed character, as the PC's keyboard would give it.
uint8_t key_byte(wchar_t w) {
  if (w < 0x80) return static_cast<uint8_t>(w);
  std::string utf8(8, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, &w, 1, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, nullptr);
  std::size_t used = 0;
  return n > 0 ? cp437_from_utf8(std::string_view(utf8.data(), static_cast<std::size_t>(n)), used)
               : 0;
}

} // namespace

bool kbhit() {
  if (source == Source::undecided) source = decide();
  switch (source) {
  case Source::console:
    return key_waits();
  case Source::pipe: {
    DWORD avail = 0;
    if (PeekNamedPipe(in(), nullptr, 0, nullptr, &avail, nullptr) != 0) return avail > 0;
    const DWORD err = GetLastError();
    if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) {
      source = Source::reader;
      return Reader::instance().has_key();
    }
    source = Source::idle; // the writer has gone: the end of the keys
    return false;
  }
  case Source::reader:
    if (Reader::instance().ended()) source = Source::idle;
    return Reader::instance().has_key();
  case Source::file:
    return true;
  default:
    return false;
  }
}

uint8_t getch() {
  if (source == Source::console) {
    INPUT_RECORD rec{};
    DWORD got = 0;
    if (!key_waits() || ReadConsoleInputW(in(), &rec, 1, &got) == 0 || got == 0) return 0;
    console_key_read();
    return key_byte(rec.Event.KeyEvent.uChar.UnicodeChar);
  }
  if (source == Source::reader) {
    if (!Reader::instance().has_key()) return 0;
    console_key_read();
    return Reader::instance().take();
  }
  if (source != Source::pipe && source != Source::file) return 0;
  unsigned char c = 0;
  DWORD got = 0;
  if (ReadFile(in(), &c, 1, &got, nullptr) != 0 && got == 1) {
    console_key_read();
    return c;
  }
  source = Source::idle;
  return 0;
}

} // namespace host::windows
