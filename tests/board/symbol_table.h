// The variables an ELF file's symbol table names, as binutils' objdump lists them: for the
// power-on test, which finds the core's variables in its own executable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace symbols {

// A data object in a writable section (.data, .bss and their parts, not .data.rel.ro).
struct Symbol {
  std::string name;    // as the table spells it (mangled)
  bool local = false;  // file-local: static, or in an anonymous namespace
  std::string file;    // for a local, the source file its object was compiled from
  std::string section; // .data, .bss, .bss.NAME, ...
  uint64_t address = 0;
  uint64_t size = 0;
};

struct Section {
  std::string name;
  uint64_t address = 0;
  uint64_t offset = 0; // in the file
};

struct Table {
  std::vector<Symbol> symbols;
  std::vector<Section> sections;

  // Every symbol that is `like`: the same name, both global, or both local to the same file.
  [[nodiscard]] std::vector<const Symbol*> all(const Symbol& like) const;
  // The one symbol that is `like`, nullptr when there is none or more than one.
  [[nodiscard]] const Symbol* find(const Symbol& like) const;
  [[nodiscard]] const Section* section(const std::string& name) const;
};

// The tables of the given files (objects or an executable) together; throws when objdump
// cannot be run or fails.
Table read(const std::vector<std::string>& files);

// The lines of a small text file (a list of object files), empty lines left out.
std::vector<std::string> lines_of(const std::string& file);

} // namespace symbols
