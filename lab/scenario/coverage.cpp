// Coverage of the menu: the firmware's panel, cursor and edit state looked at around each
// pass, summed over scenarios.
#include "lab/scenario/coverage.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "firmware/ui.h"
#include "lab/device/entries.h"

namespace lab::coverage {
namespace {

// Its members in the order they are set, which is the file's.
using Json = nlohmann::ordered_json;

// Notes the key, the cursor's row and the edit state before a pass, compares them with the state
// after it and sets event bits per row. Tracker's before() and after() belong in pairs around each
// pass; a scenario's marks are then added to Totals, which json and summary print in menu order. A
// name's position here is both the bit number in a row's marks and the column in the totals, so
// the order must match them.
constexpr std::array<std::string_view, EVENTS> NAMES = {
    "shown", "opened", "edited", "confirmed", "discarded", "at_min", "at_max"};

uint8_t row_under_cursor() { return PARFind(pan[cupan]); }

int key_index(char key) {
  const auto at = KEYS.find(key);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The rows below the root in menu order, each with its depth (1 for the root's children).
void walk(uint16_t node, int depth, std::vector<std::pair<uint8_t, int>>& out) {
  // Depth first, a parent before its children; 0 ends a list of siblings. A node without a row is
  // skipped together with what lies below it.
  for (uint16_t n = hijo(node); n != 0; n = siguiente(n)) {
    const uint8_t row = PARFind(n);
    if (row == NPAR) continue;
    out.emplace_back(row, depth);
    if ((par[row].flags & PAR_MENU) != 0) walk(n, depth + 1, out);
  }
}

// The first match decides: a row that can be edited is a "value" even when it has a pSet, and a
// menu is a "menu" whatever else is set.
std::string kind(uint8_t row) {
  const uint16_t f = par[row].flags;
  if ((f & PAR_MENU) != 0) return "menu";
  if ((f & PAR_EDIT) != 0) return "value";
  if (par[row].pSet != nullptr) return "action";
  return "shown";
}

Json keys_json(const KeyCounts& k) {
  Json out = Json::object();
  for (std::size_t i = 0; i < KEYS.size(); ++i) out[std::string(1, KEYS[i])] = k[i];
  return out;
}

// A value on one line, with the spaces after its commas and colons that the file has always
// had; its texts as the library writes them.
std::string on_one_line(const Json& j) {
  std::string out;
  if (j.is_object()) {
    for (const auto& [name, value] : j.items())
      out += (out.empty() ? "" : ", ") + Json(name).dump() + ": " + on_one_line(value);
    return "{" + out + "}";
  }
  if (j.is_array()) {
    for (const auto& value : j) out += (out.empty() ? "" : ", ") + on_one_line(value);
    return "[" + out + "]";
  }
  // Bytes that are not UTF-8 become the replacement character; by default dump would throw.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The document a member a line, and an array member an element a line.
std::string laid_out(const Json& doc) {
  std::string out = "{\n";
  std::size_t left = doc.size();
  for (const auto& [name, value] : doc.items()) {
    out += "  " + Json(name).dump() + ": ";
    if (value.is_array()) {
      out += "[\n";
      for (std::size_t i = 0; i < value.size(); ++i)
        out += "    " + on_one_line(value[i]) + (i + 1 < value.size() ? ",\n" : "\n");
      out += "  ]";
    } else {
      out += on_one_line(value);
    }
    out += --left > 0 ? ",\n" : "\n";
  }
  return out + "}\n";
}

} // namespace

std::string_view event_name(std::size_t event) { return NAMES[event]; }

std::vector<std::pair<uint8_t, int>> menu_order() {
  std::vector<std::pair<uint8_t, int>> rows;
  walk(UI_ROOT, 1, rows);
  return rows;
}

// Must run before the pass, which may move the cursor or change the edit state; after() needs the
// old values.
void Tracker::before(char key) {
  key_ = key;
  row_ = row_under_cursor();
  editing_ = eui;
}

void Tracker::after() {
  const uint8_t now = row_under_cursor();
  // Only the row the cursor ends on counts as shown, with or without a key.
  if (now < NPAR) marks_.rows[now] |= shown;
  const int k = key_index(key_);
  // Keys outside KEYS, or pressed with no row under the cursor, are not counted.
  if (k < 0 || row_ >= NPAR) return;
  ++marks_.keys[editing_ != 0 ? 1 : 0][static_cast<std::size_t>(k)];
  // Marks go to the row where the key was pressed, not to the one the cursor may have moved to.
  uint8_t& m = marks_.rows[row_];
  if (editing_ == 0) {
    if (key_ == 'v') m |= opened;
    if (eui != 0) m |= edited;
    return;
  }
  if (eui == 0) {
    // The edit ended in this pass: v confirmed it, z discarded it, another key marks nothing.
    m |= key_ == 'v' ? confirmed : key_ == 'z' ? discarded : 0;
    return;
  }
  // Read after the pass, so the press that arrives at the limit counts as well as one made there.
  // With lMin 0, c taking lauxe from 1 to 0 sets at_min.
  if (key_ == 'c' && lauxe == par[row_].lMin) m |= at_min;
  if (key_ == 'x' && lauxe == par[row_].lMax) m |= at_max;
}

void Totals::add(const Marks& marks) {
  ++scenarios;
  for (std::size_t r = 0; r < NPAR; ++r) {
    // An event counts once per scenario however often it came, while the keys below add up every
    // press. A row marked 5 (binary 101) adds one to events 0 and 2.
    for (std::size_t e = 0; e < EVENTS; ++e) rows[r][e] += (marks.rows[r] >> e) & 1u;
  }
  for (std::size_t m = 0; m < 2; ++m) {
    for (std::size_t k = 0; k < KEYS.size(); ++k) keys[m][k] += marks.keys[m][k];
  }
}

std::string json(const Totals& totals) {
  Json entries = Json::array();
  for (const auto& [row, depth] : menu_order()) {
    Json e = {{"path", menu_path(row, true)},
              {"labels", Json::array({label(row, true), label(row, false)})},
              {"kind", kind(row)}};
    for (std::size_t ev = 0; ev < EVENTS; ++ev) e[std::string(NAMES[ev])] = totals.rows[row][ev];
    entries.push_back(std::move(e));
  }
  const Json doc = {
      {"scenarios", totals.scenarios},
      {"entries", std::move(entries)},
      {"keys", {{"browsing", keys_json(totals.keys[0])}, {"editing", keys_json(totals.keys[1])}}}};
  return laid_out(doc);
}

std::string summary(const Totals& totals) {
  std::ostringstream out;
  char line[160];
  out << "coverage of " << totals.scenarios << " scenarios (scenarios per entry):\n";
  static_cast<void>(std::snprintf(line, sizeof line, "  %-24s %6s %6s %6s %9s %9s %6s %6s\n",
                                  "entry", "shown", "opened", "edited", "confirmed", "discarded",
                                  "at_min", "at_max"));
  out << line;
  std::vector<std::string> never;
  for (const auto& [row, depth] : menu_order()) {
    const auto& t = totals.rows[row];
    const std::string path = menu_path(row, true);
    // The widths repeat the heading's. %-24s pads but does not cut, so a longer path pushes its
    // numbers right.
    static_cast<void>(std::snprintf(line, sizeof line, "  %-24s %6u %6u %6u %9u %9u %6u %6u\n",
                                    path.c_str(), t[0], t[1], t[2], t[3], t[4], t[5], t[6]));
    out << line;
    // Reached means shown in at least one scenario; the other events do not matter here.
    if (t[0] == 0) never.push_back(path);
  }
  for (std::size_t m = 0; m < 2; ++m) {
    out << (m == 0 ? "  keys while browsing:" : "  keys while editing: ");
    for (std::size_t k = 0; k < KEYS.size(); ++k) out << " " << KEYS[k] << " " << totals.keys[m][k];
    out << "\n";
  }
  if (never.empty()) {
    out << "  every entry was reached\n";
  } else {
    out << "  never reached:";
    for (const auto& p : never) out << " " << p;
    out << "\n";
  }
  return out.str();
}

} // namespace lab::coverage
