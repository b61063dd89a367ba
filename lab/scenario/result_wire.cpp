// A result as CBOR: a map of its fields, the coverage marks a map of their rows and keys. CBOR
// rather than JSON text because a name or a report is the user's bytes, which need be no
// UTF-8. Read back strictly: every field present with its type and in its range, no other.
#include "lab/scenario/result_wire.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace lab {
namespace {

using nlohmann::json;

// How deep a result's document goes: the result, its failures, one, its compared values, one.
constexpr std::size_t DEEPEST = 5;

// Anything in the bytes that a result does not hold.
struct Refused {};

json marks_of(const coverage::Marks& m) {
  json keys = json::array();
  for (const auto& mode : m.keys) keys.push_back(mode);
  return {{"rows", m.rows}, {"keys", std::move(keys)}};
}

json failure_of(const Failure& f) {
  return {{"step", f.step},
          {"line", static_cast<uint64_t>(f.line)},
          {"pass", f.pass},
          {"keys", f.keys},
          {"expected", f.expected ? json(*f.expected) : json(nullptr)},
          {"actual", f.actual},
          {"compared", f.compared},
          {"details", f.details}};
}

// An object of exactly `fields` members, each then taken by its name.
const json& object(const json& j, std::size_t fields) {
  if (!j.is_object() || j.size() != fields) throw Refused{};
  return j;
}

const json& field(const json& o, const char* name) {
  const auto it = o.find(name);
  if (it == o.end()) throw Refused{};
  return *it;
}

const json& array(const json& j, std::size_t most) {
  if (!j.is_array() || j.size() > most) throw Refused{};
  return j;
}

std::string text(const json& j) {
  if (!j.is_string()) throw Refused{};
  return j.get<std::string>();
}

uint64_t number(const json& j, uint64_t most) {
  if (!j.is_number_unsigned() || j.get<uint64_t>() > most) throw Refused{};
  return j.get<uint64_t>();
}

bool flag(const json& j) {
  if (!j.is_boolean()) throw Refused{};
  return j.get<bool>();
}

template <std::size_t N> std::array<std::string, N> texts(const json& j) {
  const json& a = array(j, N);
  if (a.size() != N) throw Refused{};
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = text(a[i]);
  return out;
}

coverage::Marks marks_in(const json& j) {
  const json& o = object(j, 2);
  coverage::Marks m;
  const json& rows = array(field(o, "rows"), m.rows.size());
  const json& keys = array(field(o, "keys"), m.keys.size());
  if (rows.size() != m.rows.size() || keys.size() != m.keys.size()) throw Refused{};
  for (std::size_t i = 0; i < m.rows.size(); ++i)
    m.rows[i] = static_cast<uint8_t>(number(rows[i], 0x7F));
  for (std::size_t mode = 0; mode < m.keys.size(); ++mode) {
    const json& presses = array(keys[mode], m.keys[mode].size());
    if (presses.size() != m.keys[mode].size()) throw Refused{};
    for (std::size_t k = 0; k < presses.size(); ++k)
      m.keys[mode][k] = number(presses[k], UINT64_MAX);
  }
  return m;
}

Failure failure_in(const json& j, std::size_t most) {
  const json& o = object(j, 8);
  Failure f;
  f.step = text(field(o, "step"));
  f.line = static_cast<int>(number(field(o, "line"), uint64_t{1} << 30));
  f.pass = number(field(o, "pass"), UINT64_MAX);
  f.keys = text(field(o, "keys"));
  if (const json& e = field(o, "expected"); !e.is_null()) f.expected = texts<LCD_ROWS>(e);
  f.actual = texts<LCD_ROWS>(field(o, "actual"));
  for (const json& c : array(field(o, "compared"), most)) f.compared.push_back(texts<3>(c));
  f.details = text(field(o, "details"));
  return f;
}

Result result_in(const json& j, std::size_t most) {
  const json& o = object(j, 11);
  Result r;
  r.verdict =
      static_cast<Verdict>(number(field(o, "verdict"), static_cast<uint64_t>(Verdict::lost)));
  r.timed_out = flag(field(o, "timed_out"));
  r.name = text(field(o, "name"));
  r.text = text(field(o, "text"));
  r.seconds = static_cast<double>(number(field(o, "micros"), UINT64_MAX)) / 1e6;
  r.update = flag(field(o, "update"));
  r.updated = text(field(o, "updated"));
  for (const json& c : array(field(o, "changes"), most)) r.changes.push_back(text(c));
  r.update_error = text(field(o, "update_error"));
  for (const json& f : array(field(o, "failures"), most)) r.failures.push_back(failure_in(f, most));
  r.marks = marks_in(field(o, "marks"));
  return r;
}

// Goes through the bytes without keeping them, refusing a document nested deeper than a
// result is: the parser's recursion is then bounded before it builds anything.
class Depth final : public nlohmann::json_sax<json> {
public:
  bool null() override { return true; }
  bool boolean(bool /*v*/) override { return true; }
  bool number_integer(number_integer_t /*v*/) override { return true; }
  bool number_unsigned(number_unsigned_t /*v*/) override { return true; }
  bool number_float(number_float_t /*v*/, const string_t& /*s*/) override { return true; }
  bool string(string_t& /*s*/) override { return true; }
  bool binary(binary_t& /*b*/) override { return true; }
  bool start_object(std::size_t /*n*/) override { return ++depth_ <= DEEPEST; }
  bool key(string_t& /*k*/) override { return true; }
  bool end_object() override { return depth_-- > 0; }
  bool start_array(std::size_t /*n*/) override { return ++depth_ <= DEEPEST; }
  bool end_array() override { return depth_-- > 0; }
  bool parse_error(std::size_t /*at*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*e*/) override {
    return false;
  }

private:
  std::size_t depth_ = 0;
};

} // namespace

std::string serialize(const Result& r) {
  json failures = json::array();
  for (const auto& f : r.failures) failures.push_back(failure_of(f));
  const json doc = {{"verdict", static_cast<uint64_t>(r.verdict)},
                    {"timed_out", r.timed_out},
                    {"name", r.name},
                    {"text", r.text},
                    {"micros", static_cast<uint64_t>(r.seconds * 1e6)},
                    {"update", r.update},
                    {"updated", r.updated},
                    {"changes", r.changes},
                    {"update_error", r.update_error},
                    {"failures", std::move(failures)},
                    {"marks", marks_of(r.marks)}};
  std::string bytes;
  json::to_cbor(doc, bytes);
  return bytes;
}

std::optional<Result> deserialize(std::string_view bytes) {
  Depth depth;
  if (!json::sax_parse(bytes.begin(), bytes.end(), &depth, json::input_format_t::cbor, true))
    return std::nullopt;
  const json doc = json::from_cbor(bytes.begin(), bytes.end(), true, false);
  if (doc.is_discarded()) return std::nullopt;
  try {
    return result_in(doc, bytes.size());
  } catch (const Refused&) {
    return std::nullopt;
  }
}

} // namespace lab
