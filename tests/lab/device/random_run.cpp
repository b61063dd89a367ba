// The random runs: a deterministic script per seed, played pass by pass.
#include "tests/lab/device/random_run.h"

#include <array>

#include "firmware/par.h"
#include "firmware/ui.h"
#include "hw/view.h"
#include "lab/device/entries.h"
#include "lab/device/first_start.h"

namespace runs {
namespace {

char random_key(std::mt19937& rng) {
  // The keypad's keys most of the time, the stop key rarely; now and then a byte of no key:
  // an escape, a capital, a NUL (read as no key), a byte above 127.
  constexpr std::array<char, 4> MOVES = {'c', 'x', 'v', 'z'};
  constexpr std::array<char, 6> OTHERS = {'\x1b', 'A', '\0', '\xff', 'q', '['};
  const auto roll = std::uniform_int_distribution<int>(0, 99)(rng);
  if (roll < 90) return MOVES[static_cast<std::size_t>(roll % 4)];
  if (roll < 94) return 'e';
  return OTHERS[static_cast<std::size_t>(roll % 6)];
}

// An image put in the file's place: the first start's with a few cells changed (mostly the
// values'), 256 random bytes, or a short file.
std::string random_image(std::mt19937& rng) {
  static const std::string first = lab::first_start_image();
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int kind = pick(0, 9);
  std::string img = first;
  if (kind < 7) {
    for (int n = pick(1, 4); n > 0; --n) {
      const int cell = pick(0, 3) == 0 ? pick(0, 255) : pick(1, 4 * NPAR - 1);
      img[static_cast<std::size_t>(cell)] = static_cast<char>(pick(0, 255));
    }
  } else if (kind < 9) {
    for (char& c : img) c = static_cast<char>(pick(0, 255));
    if (pick(0, 1) == 0) img[EEPROM_MARKER_CELL] = static_cast<char>(EEPROM_MARKER);
  } else {
    img.resize(static_cast<std::size_t>(pick(1, 40)));
  }
  return img;
}

} // namespace

std::vector<Action> script(uint32_t seed, std::size_t actions, bool long_waits) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Action> out;
  Action first;
  first.kind = Action::Kind::power_on;
  if (pick(0, 2) != 0) first.image = random_image(rng);
  out.push_back(first);
  while (out.size() < actions) {
    Action a;
    const int roll = pick(0, 999);
    if (roll < 640) {
      a.kind = Action::Kind::key;
      a.key = random_key(rng);
    } else if (roll < 646) {
      // From wherever the menu is, back to the root, down to "others" and to one of its
      // actions: "bootloader!" ends the program, "inicializate!" makes the next start a first.
      a.kind = Action::Kind::keys;
      a.keys = pick(0, 2) == 0 ? "zzcccccvccv" : "zzcccccvcv";
    } else if (roll < 980) {
      a.kind = Action::Kind::wait;
      a.passes =
          static_cast<uint64_t>(long_waits && pick(0, 19) == 0 ? pick(1000, 20000) : pick(1, 40));
    } else if (roll < 992) {
      a.kind = Action::Kind::power_cycle;
    } else {
      a.kind = Action::Kind::image_put;
      a.image = random_image(rng);
    }
    out.push_back(a);
  }
  return out;
}

Look look_now() {
  Look l;
  const auto text = LCDText();
  l.lcd.assign(text.begin(), text.end());
  l.editing = eui == 1;
  l.passes = lab::device::passes();
  std::array<uint8_t, EEPROM_CELLS> image{};
  std::copy_n(EEPROMImage().begin(), EEPROM_CELLS, image.begin());
  for (uint8_t row = 0; row < NPAR; ++row) {
    if (lab::has_variable(row)) l.shown.push_back(lab::shown_value(row));
    if (lab::is_saved(row)) l.saved.push_back(lab::saved_value(image, row));
  }
  l.cells.assign(image.begin(), image.end());
  l.file = host::memory::file();
  return l;
}

Look look_aside() {
  const lab::device::Aside aside;
  return look_now();
}

std::string difference(const Look& want, const Look& got) {
  std::string out;
  if (want.lcd != got.lcd) out += " the picture \"" + got.lcd + "\", not \"" + want.lcd + "\";";
  if (want.editing != got.editing) out += " the mode;";
  if (want.passes != got.passes) {
    out += " pass " + std::to_string(got.passes) + " for " + std::to_string(want.passes) + ";";
  }
  if (want.shown != got.shown) out += " the values shown;";
  if (want.saved != got.saved) out += " the values saved;";
  if (want.cells != got.cells) out += " the cells;";
  if (want.file != got.file) out += " the file;";
  return out.empty() ? " nothing" : out;
}

Played play(const std::vector<Action>& script, const std::function<void(const Played&)>& between) {
  Played p;
  const auto power_on = [&](std::optional<std::string> image, lab::device::Began how) {
    p.ended.push_back(lab::device::power_on(std::move(image), how));
    p.looks.emplace_back().push_back(look_aside());
  };
  const auto one_pass = [&](std::optional<char> key) {
    const uint64_t before = lab::device::passes();
    p.ended.back() = lab::device::pass(key);
    if (lab::device::passes() != before) p.looks.back().push_back(look_aside());
  };
  if (script.empty() || script.front().kind != Action::Kind::power_on) {
    p.ended.emplace_back();
    p.looks.emplace_back().push_back(look_aside());
  }
  for (const Action& a : script) {
    switch (a.kind) {
    case Action::Kind::power_on:
      power_on(a.image, lab::device::Began::power_on);
      break;
    case Action::Kind::key:
      one_pass(a.key);
      break;
    case Action::Kind::keys:
      for (const char k : a.keys) one_pass(k);
      break;
    case Action::Kind::wait:
      for (uint64_t k = 0; k < a.passes; ++k) one_pass(std::nullopt);
      break;
    case Action::Kind::power_cycle:
      // As the front panel does in memory: the start-up again on the file as it is.
      power_on(host::memory::file(), lab::device::Began::power_cycle);
      break;
    case Action::Kind::image_put:
      power_on(a.image, lab::device::Began::image_put);
      break;
    }
    if (between) between(p);
  }
  return p;
}

} // namespace runs
