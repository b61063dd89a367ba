// The served device's history for its handlers: a look at an earlier pass, a page of the
// history and the source of a scenario, each taken on the device thread between two passes.
#include <algorithm>

#include "firmware/ui.h"
#include "host/memory/memory_host.h"
#include "hw/view.h"
#include "lab/device/device.h"
#include "lab/serve/serve_device.h"

namespace lab::serve {
namespace {
// The segment without its keys, which are copied apart: a segment may hold millions.
device::Segment without_keys(const device::Segment& s) {
  device::Segment out;
  out.number = s.number;
  out.began = s.began;
  out.start = s.start;
  out.passes = s.passes;
  out.end = s.end;
  out.status = s.status;
  out.cut = s.cut;
  return out;
}
} // namespace

// A look back reads the in-memory host's file, which the live file follows pass by pass; in
// memory, the firmware's own image, as saved() reads it.
std::optional<Cells> Device::saved_then() const {
  if (!file_) return saved();
  const std::optional<std::string>& f = host::memory::file();
  if (!f || f->size() <= EEPROM_MARKER_CELL ||
      static_cast<uint8_t>((*f)[EEPROM_MARKER_CELL]) != EEPROM_MARKER) {
    return std::nullopt;
  }
  Cells cells{};
  std::copy_n(f->begin(), std::min(f->size(), cells.size()), cells.begin());
  return cells;
}

std::string Device::look_at(uint64_t pass, const std::function<void(const Look&)>& look) {
  std::string why;
  between_passes([&] {
    const Snapshot now = latest();
    if (pass == now.passes) {
      look({now, saved()});
      return;
    }
    device::at_pass(
        pass,
        [&] {
          Look then{now, saved_then()};
          std::copy_n(LCDText().begin(), LCD_CELLS, then.shown.lcd.begin());
          then.shown.editing = eui != 0;
          then.shown.passes = pass;
          // An ended program runs no pass after its end: any earlier pass ran on.
          then.shown.ended.reset();
          look(then);
        },
        why);
  });
  return why;
}

HistoryPage Device::history_page(uint64_t segment, std::size_t first_key, std::size_t max_keys,
                                 std::size_t max_segments) {
  HistoryPage page;
  between_passes([&] {
    page.passes = latest().passes;
    page.dropped = history_.dropped();
    std::size_t keys = max_keys;
    for (const device::Segment& s : history_.segments()) {
      if (s.number < segment) continue;
      const std::size_t from = s.number == segment ? std::min(first_key, s.keys.size()) : 0;
      if (page.segments.size() == max_segments || (keys == 0 && from < s.keys.size())) {
        page.next.emplace(s.number, from);
        return;
      }
      SegmentPart& part = page.segments.emplace_back();
      part.segment = without_keys(s);
      part.key_count = s.keys.size();
      part.first_key = from;
      const std::size_t n = std::min(keys, s.keys.size() - from);
      const auto begin = s.keys.begin() + static_cast<std::ptrdiff_t>(from);
      part.segment.keys.assign(begin, begin + static_cast<std::ptrdiff_t>(n));
      keys -= n;
      if (from + n < s.keys.size()) {
        page.next.emplace(s.number, from + n);
        return;
      }
    }
  });
  return page;
}

std::string Device::scenario_source(std::optional<uint64_t> to, std::size_t max_keys,
                                    ScenarioSource& out) {
  std::string why;
  between_passes([&] {
    const device::Segment* s = history_.current();
    const uint64_t pass = to.value_or(latest().passes);
    if (s == nullptr) {
      why = "no history of the device's run is kept";
      return;
    }
    if (!moment_at(pass, out.moment, why)) return;
    const auto end =
        std::upper_bound(s->keys.begin(), s->keys.end(), pass,
                         [](uint64_t p, const device::Key& k) { return p < k.pass(); });
    const auto keys = static_cast<std::size_t>(end - s->keys.begin());
    if (keys > max_keys) {
      why = "the scenario of pass " + std::to_string(pass) + " would replay " +
            std::to_string(keys) + " keys, more than the " + std::to_string(max_keys) +
            " a scenario file can hold: ask for an earlier pass";
      return;
    }
    out.segment = without_keys(*s);
    out.segment.keys.assign(s->keys.begin(), end);
  });
  return why;
}

} // namespace lab::serve
