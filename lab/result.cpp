// Running one scenario file, whatever it holds, and a result's bytes between processes:
// every field a length and its bytes, read back with every length checked.
#include "lab/result.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>

#include "lab/scenario.h"
#include "lab/update.h"

namespace lab {
namespace {

// Runs one scenario, turning what it throws into an invalid result, and packs results into bytes
// and back. The format has no field names: serialize and deserialize, like put_failure and
// get_failure, must handle the same fields in the same order. Unpacking gives a whole result or
// none. The function here adds a proposed update of the scenario file; if update_file throws a
// standard exception, its message goes into update_error and the verdict stands.
void propose_update(Result& r, const Scenario& sc, const std::vector<Seen>& seen) {
  r.update = true;
  try {
    Updated u = update_file(sc, seen);
    r.updated = std::move(u.text);
    r.changes = std::move(u.changes);
    r.update_error = std::move(u.error);
  } catch (const std::exception& e) {
    r.update_error = e.what();
  }
}

// Numbers take eight bytes, lowest first, on any machine. A text is its length and then its raw
// bytes, so it may hold line breaks or zero bytes; "abc" takes 11 bytes. Call take() last, as it
// moves the bytes out.
class Writer {
public:
  void number(uint64_t v) {
    char b[8];
    for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
    out_.append(b, 8);
  }
  void text(const std::string& s) {
    number(s.size());
    out_ += s;
  }
  std::string take() { return std::move(out_); }

private:
  std::string out_;
};

// Reads from bytes it does not own, which must outlive it. at_ never passes the end, so the size
// minus at_ cannot wrap. A failed text() may already have consumed its length, so callers stop at
// the first false.
class Reader {
public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool number(uint64_t& v) {
    if (in_.size() - at_ < 8) return false;
    v = 0;
    for (std::size_t i = 0; i < 8; ++i)
      v |= uint64_t{static_cast<unsigned char>(in_[at_ + i])} << (8 * i);
    at_ += 8;
    return true;
  }
  bool text(std::string& s) {
    uint64_t n = 0;
    // Compares with what is left rather than adding n to at_, which could wrap for a huge length.
    if (!number(n) || n > in_.size() - at_) return false;
    s.assign(in_.substr(at_, static_cast<std::size_t>(n)));
    at_ += static_cast<std::size_t>(n);
    return true;
  }
  [[nodiscard]] bool done() const { return at_ == in_.size(); }

private:
  std::string_view in_;
  std::size_t at_ = 0;
};

void put_failure(Writer& w, const Failure& f) {
  w.text(f.step);
  w.number(static_cast<uint64_t>(f.line));
  w.number(f.pass);
  w.text(f.keys);
  w.number(f.expected ? 1 : 0);
  // The rows are written as empty texts when nothing was expected, so the layout stays fixed; the
  // flag before them tells the cases apart.
  for (const auto& row : f.expected.value_or(std::array<std::string, LCD_ROWS>{})) w.text(row);
  for (const auto& row : f.actual) w.text(row);
  w.number(f.compared.size());
  for (const auto& c : f.compared) {
    for (const auto& field : c) w.text(field);
  }
  w.text(f.details);
}

bool get_failure(Reader& in, Failure& f, std::size_t most) {
  uint64_t line = 0;
  uint64_t expected = 0;
  uint64_t compared = 0;
  std::array<std::string, LCD_ROWS> rows;
  // The limit on the line, 2^30, keeps the later cast to int in range.
  if (!in.text(f.step) || !in.number(line) || line > 1u << 30 || !in.number(f.pass) ||
      !in.text(f.keys) || !in.number(expected))
    return false;
  for (auto& row : rows) {
    if (!in.text(row)) return false;
  }
  if (expected != 0) f.expected = rows;
  for (auto& row : f.actual) {
    if (!in.text(row)) return false;
  }
  // Each entry takes up bytes of its own, so a count above the whole input's size cannot be true.
  if (!in.number(compared) || compared > most) return false;
  for (uint64_t i = 0; i < compared; ++i) {
    auto& c = f.compared.emplace_back();
    for (auto& field : c) {
      if (!in.text(field)) return false;
    }
  }
  f.line = static_cast<int>(line);
  return in.text(f.details);
}

} // namespace

Result broken(Verdict verdict, const std::string& path, const std::string& what) {
  Result r;
  r.verdict = verdict;
  r.name = path;
  // Most messages name their file already; one that does not gets the scenario's.
  const bool named = what.size() > path.size() && what.compare(0, path.size(), path) == 0 &&
                     (what[path.size()] == ':' || what[path.size()] == ' ');
  r.text = named ? what : path + ": " + what;
  return r;
}

Result run_file(const std::string& path, const RunLimits& limits, bool update) {
  const auto start = std::chrono::steady_clock::now();
  Result r;
  try {
    const Scenario sc = load_scenario(path);
    const Outcome o = run_scenario(sc, limits);
    r.verdict = o.passed ? Verdict::passed : Verdict::failed;
    r.timed_out = o.timed_out;
    r.name = o.name;
    r.text = o.report;
    r.failures = o.failures;
    r.marks = o.marks;
    if (update && !o.seen.empty()) propose_update(r, sc, o.seen);
  } catch (const std::exception& e) {
    r = broken(Verdict::invalid, path, e.what());
  } catch (...) {
    r = broken(Verdict::invalid, path, "reading it failed in an unknown way");
  }
  // Set last because broken() replaces the whole result; the time covers loading, running and a
  // proposed update.
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

std::string serialize(const Result& r) {
  Writer w;
  w.number(static_cast<uint64_t>(r.verdict));
  w.number(r.timed_out ? 1 : 0);
  w.text(r.name);
  w.text(r.text);
  // Whole microseconds, the rest cut off: 1.2345678 s travels as 1234567 and comes back as
  // 1.234567.
  uint64_t micros = static_cast<uint64_t>(r.seconds * 1e6);
  w.number(micros);
  w.number(r.update ? 1 : 0);
  w.text(r.updated);
  w.number(r.changes.size());
  for (const auto& c : r.changes) w.text(c);
  w.text(r.update_error);
  w.number(r.failures.size());
  for (const auto& f : r.failures) put_failure(w, f);
  w.text(coverage::to_text(r.marks));
  return w.take();
}

std::optional<Result> deserialize(std::string_view bytes) {
  Reader in(bytes);
  Result r;
  uint64_t verdict = 0;
  uint64_t timed_out = 0;
  uint64_t micros = 0;
  uint64_t update = 0;
  uint64_t changes = 0;
  // lost is the highest verdict accepted, so one added after it in the enum needs this bound
  // moved.
  if (!in.number(verdict) || verdict > static_cast<uint64_t>(Verdict::lost) ||
      !in.number(timed_out) || !in.text(r.name) || !in.text(r.text) || !in.number(micros) ||
      !in.number(update) || !in.text(r.updated) || !in.number(changes) || changes > bytes.size()) {
    return std::nullopt;
  }
  for (uint64_t i = 0; i < changes; ++i) {
    if (!in.text(r.changes.emplace_back())) return std::nullopt;
  }
  uint64_t failures = 0;
  if (!in.text(r.update_error) || !in.number(failures) || failures > bytes.size())
    return std::nullopt;
  for (uint64_t i = 0; i < failures; ++i) {
    if (!get_failure(in, r.failures.emplace_back(), bytes.size())) return std::nullopt;
  }
  std::string marks;
  // Bytes left over after the last field also make the input invalid.
  if (!in.text(marks) || !coverage::from_text(marks, r.marks) || !in.done()) return std::nullopt;
  r.verdict = static_cast<Verdict>(verdict);
  r.timed_out = timed_out != 0;
  r.seconds = static_cast<double>(micros) / 1e6;
  r.update = update != 0;
  return r;
}

} // namespace lab
