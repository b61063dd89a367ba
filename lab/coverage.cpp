// Coverage of the menu: the firmware's panel, cursor and edit state looked at around each
// pass, summed over scenarios.
#include "lab/coverage.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "firmware/ui.h"
#include "lab/entries.h"

namespace lab::coverage {
namespace {

// Position e here names the event held in bit e of a row's mark: add() shifts by e, and both
// reports pair NAMES[e] or a column with count e, so this order has to follow the bits.
constexpr std::array<std::string_view, EVENTS> NAMES = {
    "shown", "opened", "edited", "confirmed", "discarded", "at_min", "at_max"};

uint8_t row_under_cursor() { return PARFind(pan[cupan]); }

int key_index(char key) {
  const auto at = KEYS.find(key);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The rows below the root in menu order, each with its depth (1 for the root's children).
void walk(uint16_t node, int depth, std::vector<std::pair<uint8_t, int>>& out) {
  // Depth first, so a submenu's rows come straight after its own. A node that has no row in the
  // table is skipped together with whatever lies below it.
  for (uint16_t n = hijo(node); n != 0; n = siguiente(n)) {
    const uint8_t row = PARFind(n);
    if (row == NPAR) continue;
    out.emplace_back(row, depth);
    if ((par[row].flags & PAR_MENU) != 0) walk(n, depth + 1, out);
  }
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      static_cast<void>(std::snprintf(buf, sizeof buf, "\\u%04x", c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The first test that holds decides: a row flagged both as menu and as editable is a "menu", and
// pSet matters only for a row with neither flag.
std::string kind(uint8_t row) {
  const uint16_t f = par[row].flags;
  if ((f & PAR_MENU) != 0) return "menu";
  if ((f & PAR_EDIT) != 0) return "value";
  if (par[row].pSet != nullptr) return "action";
  return "shown";
}

std::string keys_json(const KeyCounts& k) {
  std::string out = "{";
  for (std::size_t i = 0; i < KEYS.size(); ++i) {
    out += (i ? ", \"" : "\"") + std::string(1, KEYS[i]) + "\": " + std::to_string(k[i]);
  }
  return out + "}";
}

} // namespace

std::string_view event_name(std::size_t event) { return NAMES[event]; }

std::vector<std::pair<uint8_t, int>> menu_order() {
  std::vector<std::pair<uint8_t, int>> rows;
  walk(UI_ROOT, 1, rows);
  return rows;
}

// Must run ahead of the pass, which may move the cursor or start or end an edit; after() credits
// the key to the row and mode noted here.
void Tracker::before(char key) {
  key_ = key;
  row_ = row_under_cursor();
  editing_ = eui;
}

void Tracker::after() {
  const uint8_t now = row_under_cursor();
  // Counted on every pass, with or without a known key, for the row where the cursor ends up.
  if (now < NPAR) marks_.rows[now] |= shown;
  const int k = key_index(key_);
  if (k < 0 || row_ >= NPAR) return;
  ++marks_.keys[editing_ != 0 ? 1 : 0][static_cast<std::size_t>(k)];
  uint8_t& m = marks_.rows[row_];
  if (editing_ == 0) {
    if (key_ == 'v') m |= opened;
    // A 'v' that starts an edit marks the row both opened and edited.
    if (eui != 0) m |= edited;
    return;
  }
  // The edit ended in this pass. Keys other than 'v' and 'z' add no bit.
  if (eui == 0) {
    m |= key_ == 'v' ? confirmed : key_ == 'z' ? discarded : 0;
    return;
  }
  // Still editing: the limit counts when the value stands at it after the key, whether it just
  // arrived or was already there.
  if (key_ == 'c' && lauxe == par[row_].lMin) m |= at_min;
  if (key_ == 'x' && lauxe == par[row_].lMax) m |= at_max;
}

void Totals::add(const Marks& marks) {
  ++scenarios;
  for (std::size_t r = 0; r < NPAR; ++r) {
    // A scenario adds at most one per event, however often it happened: a mark of 5 (bits 0 and 2)
    // adds one to "shown" and one to "edited". Key presses below are summed in full.
    for (std::size_t e = 0; e < EVENTS; ++e) rows[r][e] += (marks.rows[r] >> e) & 1u;
  }
  for (std::size_t m = 0; m < 2; ++m) {
    for (std::size_t k = 0; k < KEYS.size(); ++k) keys[m][k] += marks.keys[m][k];
  }
}

// Rows first, then the browsing keys, then the editing keys; from_text() relies on this order.
std::string to_text(const Marks& marks) {
  std::string out;
  for (const uint8_t r : marks.rows) out += std::to_string(r) + " ";
  for (const auto& mode : marks.keys) {
    for (const uint64_t n : mode) out += std::to_string(n) + " ";
  }
  return out;
}

bool from_text(const std::string& text, Marks& marks) {
  std::istringstream in(text);
  // Filled apart, so that a failed read leaves the caller's marks untouched.
  Marks m;
  for (auto& r : m.rows) {
    // Read as a number, since extracting into a uint8_t would take a single character. Seven
    // events fill bits 0 to 6, so 128 and above is refused.
    unsigned v = 0;
    if (!(in >> v) || v > 0x7F) return false;
    r = static_cast<uint8_t>(v);
  }
  for (auto& mode : m.keys) {
    for (auto& n : mode) {
      if (!(in >> n)) return false;
    }
  }
  marks = m;
  return true;
}

std::string json(const Totals& totals) {
  std::ostringstream out;
  out << "{\n  \"scenarios\": " << totals.scenarios << ",\n  \"entries\": [\n";
  const auto order = menu_order();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const uint8_t row = order[i].first;
    out << "    {\"path\": " << json_string(menu_path(row, true)) << ", \"labels\": ["
        << json_string(label(row, true)) << ", " << json_string(label(row, false))
        << "], \"kind\": \"" << kind(row) << "\"";
    for (std::size_t e = 0; e < EVENTS; ++e) {
      out << ", \"" << NAMES[e] << "\": " << totals.rows[row][e];
    }
    out << "}" << (i + 1 < order.size() ? "," : "") << "\n";
  }
  out << "  ],\n  \"keys\": {\"browsing\": " << keys_json(totals.keys[0])
      << ", \"editing\": " << keys_json(totals.keys[1]) << "}\n}\n";
  return out.str();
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
    static_cast<void>(std::snprintf(line, sizeof line, "  %-24s %6u %6u %6u %9u %9u %6u %6u\n",
                                    path.c_str(), t[0], t[1], t[2], t[3], t[4], t[5], t[6]));
    out << line;
    // Count 0 is "shown": no scenario had a pass end with the cursor on this entry.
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
