// The device in memory: power-on, the start-up and whole passes on the in-memory host.
#include "lab/device/device.h"

#include <utility>

#include "board/cycle.h"
#include "host/memory/memory_host.h"
#include "hw/view.h"

namespace lab::device {
namespace {
std::optional<int> ended;
} // namespace

std::optional<int> power_on(std::optional<std::string> file) {
  host::memory::reset();
  host::memory::set_file(std::move(file));
  board::power_on();
  ended.reset();
  try {
    board::start_up();
    board::pass_end();
  } catch (const host::memory::Exit& e) {
    ended = e.status;
  }
  return ended;
}

std::optional<int> pass(std::optional<char> key) {
  if (ended) return ended;
  if (key) host::memory::type(std::string_view(&*key, 1));
  try {
    board::pass();
    board::pass_end();
  } catch (const host::memory::Exit& e) {
    ended = e.status;
  }
  return ended;
}

Picture picture() { return LCDReadPicture(); }

} // namespace lab::device
