// The scenario writer: a segment's keys and checkpoints in the order of their passes, each key
// after the idle passes before it, the keys read on consecutive passes gathered into one step.
#include "lab/scenario/from_history.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "firmware/keys.h"
#include "lab/device/device.h"
#include "lab/device/lcd_text.h"
#include "lab/text/yaml_quote.h"

namespace lab {
namespace {

// The keypad's five keys: all a `keys:` string may hold.
bool keypad_key(uint8_t c) { return is_keypad_key(static_cast<char>(c)); }

std::string block(const LCDPicture& rows) {
  std::string out;
  for (const auto& r : rows) out += "      *" + lcd_to_utf8(r) + "*\n";
  return out;
}

// A cell list as a scenario writes it: "12: 30, 13: 0".
std::string cell_list(std::string_view base, std::span<const uint8_t> cells) {
  std::string out;
  for (std::size_t c = 0; c < EEPROM_CELLS; ++c) {
    if (static_cast<uint8_t>(base[c]) == cells[c]) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(c);
    out += ": ";
    out += std::to_string(cells[c]);
  }
  return out;
}

// The image padded to the EEPROM's cells, as the start-up sees a short file.
std::string whole(std::string img) {
  img.resize(EEPROM_CELLS, '\0');
  return img;
}

class Steps {
public:
  void key(uint64_t pass, uint8_t c) {
    idle_until(pass - 1);
    if (keypad_key(c) == raw_run_) flush_keys();
    raw_run_ = !keypad_key(c);
    run_ += static_cast<char>(c);
    last_ = pass;
  }

  void picture(uint64_t pass, const LCDPicture& rows) {
    idle_until(pass);
    flush_keys();
    add("  - expect-lcd: |\n" + block(rows));
  }

  // The passes after the last event, up to and with pass p, had no key.
  void idle_until(uint64_t p) {
    if (p <= last_) return;
    flush_keys();
    add("  - wait: " + std::to_string(p - last_) + "\n");
    last_ = p;
  }

  void flush_keys() {
    if (run_.empty()) return;
    add(raw_run_ ? "  - keys: {raw: " + yaml_quoted(run_, Quoting::bytes) + "}\n"
                 : "  - keys: \"" + run_ + "\"\n");
    run_.clear();
  }

  void add(const std::string& step) {
    text_ += step;
    ++count_;
  }

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] std::size_t count() const { return count_; }

private:
  std::string text_;
  std::size_t count_ = 0;
  std::string run_;      // keys read on consecutive passes, not yet written
  bool raw_run_ = false; // run_ holds bytes other than the keypad's keys
  uint64_t last_ = 0;    // the pass the steps so far end with
};

} // namespace

ScenarioText scenario_of(const device::Segment& segment, const Moment& moment,
                         std::span<const PictureAt> checkpoints, std::string_view first_start,
                         std::string_view by) {
  const uint64_t to = moment.pass;
  if (const std::string why = segment.why_not(to); !why.empty()) throw std::invalid_argument(why);
  if (first_start.size() != EEPROM_CELLS) {
    throw std::invalid_argument("a first start's image is " + std::to_string(EEPROM_CELLS) +
                                " bytes");
  }
  std::vector<const PictureAt*> pictures;
  for (const PictureAt& p : checkpoints) {
    if (p.pass <= to) pictures.push_back(&p);
  }
  std::stable_sort(pictures.begin(), pictures.end(),
                   [](const PictureAt* a, const PictureAt* b) { return a->pass < b->pass; });
  Steps steps;
  auto picture = pictures.begin();
  // A checkpoint at a key's pass shows that key's effect: the key comes first.
  for (const device::Key& k : segment.keys) {
    if (k.pass() > to) break;
    for (; picture != pictures.end() && (*picture)->pass < k.pass(); ++picture) {
      steps.picture((*picture)->pass, (*picture)->picture);
    }
    steps.key(k.pass(), k.byte());
  }
  for (; picture != pictures.end(); ++picture) steps.picture((*picture)->pass, (*picture)->picture);
  steps.idle_until(to);
  steps.flush_keys();
  if (segment.end == device::Ended::exit && to == segment.passes) {
    steps.add("  - expect-exit: " + std::to_string(segment.status) + "\n");
  }
  steps.add("  - expect-lcd: |\n" + block(moment.picture));
  const std::string start = whole(segment.start.value_or(std::string()));
  if (const std::string cells = cell_list(start, moment.cells); !cells.empty()) {
    steps.add("  - expect-eeprom: {" + cells + "}\n");
  }
  std::string eeprom = "none";
  if (segment.start) {
    const std::array<uint8_t, EEPROM_CELLS> cells = [&] {
      std::array<uint8_t, EEPROM_CELLS> c{};
      std::copy(start.begin(), start.end(), c.begin());
      return c;
    }();
    eeprom = "{cells: {" + cell_list(first_start, cells) + "}}";
  }
  ScenarioText out;
  out.text = "# Recorded with " + std::string(by) + "; replay it with pesadora-lab test.\n";
  out.text += "eeprom: " + eeprom + "\nsteps:\n" + steps.text();
  out.steps = steps.count();
  out.checkpoints = pictures.size();
  return out;
}

bool moment_at(uint64_t pass, Moment& out, std::string& why) {
  return device::at_pass(
      pass,
      [&] {
        out.pass = pass;
        out.picture = LCDReadPicture();
        std::copy_n(EEPROMImage().begin(), EEPROM_CELLS, out.cells.begin());
      },
      why);
}

} // namespace lab
