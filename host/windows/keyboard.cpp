// Keyboard: polled, never waiting. From the console only key presses count, one a read; from a
// pipe a read takes what PeekNamedPipe saw, from a file a block, and the bytes are handed out
// one a pass, the input looked at again only when they are all out; at the end a file gets back
// those not handed out. At the end of a file or pipe of keys the keyboard stays idle for good.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <windows.h>

#include "host/common/cp437.h"
#include "host/common/key_block.h"
#include "host/windows/console.h"
#include "host/windows/port.h"
#include "host/windows/terminal.h"
#include "platform/windows/utf8.h"

namespace host::windows {
namespace {

// A device (NUL, a port) is read a byte at a time: a larger read might wait to be filled.
enum class Source { undecided, console, pipe, reader, file, device, idle };
Source source = Source::undecided;
KeyBlock keys;
// What the last PeekNamedPipe saw waiting, all of which a read then takes without waiting.
DWORD in_pipe = 0;

HANDLE in() { return GetStdHandle(STD_INPUT_HANDLE); }

Source decide() {
  const HANDLE h = in();
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Source::idle;
  if (Terminal::instance().input_is_terminal()) return Source::console;
  switch (GetFileType(h)) {
  case FILE_TYPE_PIPE:
    return Source::pipe;
  case FILE_TYPE_DISK:
    return Source::file;
  case FILE_TYPE_CHAR:
    return Source::device;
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
  // As many keys as have come, up to the block's size.
  std::size_t take(std::span<uint8_t> block) {
    const std::scoped_lock lock(mutex_);
    const std::size_t n = std::min(block.size(), keys_.size());
    std::copy_n(keys_.begin(), n, block.begin());
    keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(n));
    if (n > 0) room_.notify_one();
    return n;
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
      std::array<uint8_t, KeyBlock::SIZE> got_keys{};
      DWORD got = 0;
      const bool ok = ReadFile(in(), got_keys.data(), static_cast<DWORD>(got_keys.size()), &got,
                               nullptr) != 0 &&
                      got > 0;
      std::unique_lock lock(mutex_);
      if (!ok) {
        ended_ = true;
        return;
      }
      room_.wait(lock, [this] { return keys_.size() < AHEAD; });
      keys_.insert(keys_.end(), got_keys.begin(), got_keys.begin() + got);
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
  const std::string utf8 = windows::utf8_of(std::wstring_view(&w, 1));
  std::size_t used = 0;
  return utf8.empty() ? 0 : cp437_from_utf8(utf8, used);
}

// Reads what waits in the pipe or the file, up to a block; at its end the keyboard goes idle.
std::size_t read_block(std::span<uint8_t> block) {
  DWORD want = static_cast<DWORD>(block.size());
  if (source == Source::pipe) want = std::min(want, in_pipe);
  if (source == Source::device) want = 1;
  DWORD got = 0;
  if (want > 0 && ReadFile(in(), block.data(), want, &got, nullptr) != 0 && got > 0) return got;
  source = Source::idle;
  return 0;
}

std::size_t take_from_reader(std::span<uint8_t> block) { return Reader::instance().take(block); }

// The keys still to hand out, or a new block of them from where they come.
bool key_waiting() {
  switch (source) {
  case Source::reader:
    return keys.refill(take_from_reader);
  case Source::pipe:
  case Source::file:
  case Source::device:
    return keys.refill(read_block);
  default:
    return keys.waiting();
  }
}

} // namespace

bool kbhit() {
  if (keys.waiting()) return true;
  if (source == Source::undecided) source = decide();
  switch (source) {
  case Source::console:
    return key_waits();
  case Source::pipe: {
    if (PeekNamedPipe(in(), nullptr, 0, nullptr, &in_pipe, nullptr) != 0) return in_pipe > 0;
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
  case Source::device:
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
  if (!key_waiting()) return 0;
  console_key_read();
  return keys.take();
}

void give_back_keys() {
  if (source != Source::file || keys.left() == 0) return;
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(keys.left());
  static_cast<void>(SetFilePointerEx(in(), back, nullptr, FILE_CURRENT));
}

} // namespace host::windows
