// "Did you mean": Levenshtein distance with a bound, and the sentence's end that names the
// nearest known names.
#include "lab/text/suggest.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace lab {
namespace {

constexpr std::size_t NEAR = 2; // as far as a slip of the fingers goes
// A word longer than any name by more than NEAR is near none: nothing to compute.
constexpr std::size_t LONGEST = 64;

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

} // namespace

std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t most) {
  const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > most || a.size() > LONGEST || b.size() > LONGEST) return most + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t change = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, change});
      diagonal = above;
    }
  }
  return std::min(row[b.size()], most + 1);
}

std::string did_you_mean(std::string_view word, std::span<const std::string> names) {
  std::size_t best = NEAR + 1;
  std::vector<std::string_view> nearest;
  for (const std::string& name : names) {
    const std::size_t d = edit_distance(word, name, NEAR);
    if (d > NEAR || d > best || name == word) continue;
    if (d < best) nearest.clear();
    best = d;
    if (std::find(nearest.begin(), nearest.end(), name) == nearest.end()) nearest.push_back(name);
  }
  if (nearest.empty()) return {};
  std::string end = nearest.size() == 1 ? "; did you mean " : "; did you mean one of ";
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    end += (i == 0 ? "\"" : ", \"") + std::string(nearest[i]) + "\"";
  }
  return end + "?";
}

} // namespace lab
