// Power-on and the RAM list against the symbol tables: every variable that the firmware's and
// the hardware's objects define, global or file-local, is found in this executable, filled
// with bytes it never holds at load, and must be back to its load value after PowerOnReset;
// and it must be in the controller's RAM list once, at its address and with its size, the
// list holding nothing else. A variable that a module gains and the power-on or the list
// leaves out fails here by its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/power_on.h"
#include "board/ram.h"
#include "hw/hw.h"
#include "tests/board/symbol_table.h"

namespace {

using symbols::Symbol;

// What the power-on leaves as it is, each for a reason of its own; an entry that names no
// variable of the core is stale, and fails.
struct Unreset {
  const char* file;
  const char* name;
};
constexpr std::array<Unreset, 1> UNRESET = {{
    // The console's picture: every byte is written before the picture is sent.
    {"lcd.cpp", "(anonymous namespace)::frame"},
}};

bool unreset(const Symbol& s, const std::string& name) {
  return std::any_of(UNRESET.begin(), UNRESET.end(),
                     [&](const Unreset& u) { return s.file == u.file && name == u.name; });
}

struct Variable {
  std::string name;
  std::string file; // a file-local one's source
  unsigned char* at = nullptr;
  std::vector<unsigned char> load; // its bytes as the program is loaded
};

// Only a mangled name is demangled: a global's plain name ("e") would read as a type.
std::string demangled(const std::string& name) {
  if (!name.starts_with("_Z")) return name;
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 ? std::string(text.get()) : name;
}

// The bytes a variable holds at load: zero in .bss, the image's own in .data.
std::vector<unsigned char> load_value(const symbols::Table& exe, const std::string& path,
                                      const Symbol& s) {
  std::vector<unsigned char> bytes(s.size, 0);
  if (s.section.starts_with(".bss")) return bytes;
  const symbols::Section* sec = exe.section(s.section);
  if (sec == nullptr) throw std::runtime_error(s.section + ": no such section in " + path);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(sec->offset + (s.address - sec->address)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error(path + ": cannot read the load value of " + s.name);
  return bytes;
}

// Each variable of the core's objects, located in this executable. The load offset comes from
// a variable whose address the test knows.
std::vector<Variable> variables() {
  const std::string exe_path = std::filesystem::read_symlink("/proc/self/exe").string();
  const symbols::Table exe = symbols::read({exe_path});
  const symbols::Table core = symbols::read(symbols::lines_of(PESADORA_CORE_OBJECTS));
  Symbol running_time;
  running_time.name = "temps";
  const Symbol* known = exe.find(running_time);
  if (known == nullptr) throw std::runtime_error("temps: not in this executable's symbols");
  const auto offset = reinterpret_cast<std::uintptr_t>(&temps) - known->address;
  std::vector<Variable> found;
  std::size_t left_alone = 0;
  for (const Symbol& s : core.symbols) {
    const std::string name = demangled(s.name);
    if (unreset(s, name)) {
      ++left_alone;
      continue;
    }
    const std::vector<const Symbol*> here = exe.all(s);
    if (here.size() != 1) {
      ADD_FAILURE() << name << " (" << s.file << "): " << here.size()
                    << " symbols of that name in this executable, one expected";
      continue;
    }
    if (s.section.starts_with(".data.rel")) {
      ADD_FAILURE() << name << " is initialized with an address: its load value is not the "
                    << "image's bytes";
      continue;
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address is the symbol table's
    auto* at = reinterpret_cast<unsigned char*>(here[0]->address + offset);
    found.push_back({name, s.file, at, load_value(exe, exe_path, *here[0])});
  }
  EXPECT_EQ(left_alone, UNRESET.size()) << "a variable listed as left alone is not in the core";
  return found;
}

TEST(PowerOnSymbols, PutsEveryVariableOfTheCoreBackToItsLoadValue) {
  const std::vector<Variable> vars = variables();
  // The tables were read: the global running time and the timebase's file-local counter,
  // initialized to a value of its own, are among them.
  const auto has = [&](const std::string& name) {
    return std::any_of(vars.begin(), vars.end(), [&](const Variable& v) { return v.name == name; });
  };
  ASSERT_TRUE(has("temps"));
  ASSERT_TRUE(has("(anonymous namespace)::n"));

  for (const Variable& v : vars) {
    for (std::size_t i = 0; i < v.load.size(); ++i)
      v.at[i] = static_cast<unsigned char>(v.load[i] ^ 0xA5U);
  }
  PowerOnReset();
  for (const Variable& v : vars) {
    EXPECT_EQ(std::memcmp(v.at, v.load.data(), v.load.size()), 0)
        << v.name << " (" << v.load.size() << " bytes) is not back to its load value";
  }
}

// Each variable is one area of the list, at its address and of its size; each area is a
// variable.
TEST(PowerOnSymbols, TheRamListHoldsEveryVariableOfTheCoreOnceAndNothingElse) {
  const std::vector<Variable> vars = variables();
  ASSERT_FALSE(vars.empty());
  const auto list = board::ram();
  std::vector<int> matched(list.size(), 0);
  for (const Variable& v : vars) {
    const std::string named = v.name + (v.file.empty() ? "" : " (" + v.file + ")");
    std::size_t found = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].at != v.at) continue;
      ++found;
      ++matched[i];
      EXPECT_EQ(list[i].size, v.load.size()) << named << " is in the RAM list with " << list[i].size
                                             << " bytes, not its " << v.load.size();
    }
    EXPECT_EQ(found, 1U) << named << " is in the controller's RAM list " << found
                         << " times, once expected";
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(matched[i], 1) << "the RAM list's area " << i << " (" << list[i].size
                             << " bytes) is no variable of the core";
  }
  std::size_t bytes = 0;
  for (const Variable& v : vars) bytes += v.load.size();
  EXPECT_EQ(board::ram_bytes(), bytes);
}

} // namespace
