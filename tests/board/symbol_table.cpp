// Reading objdump's section headers and symbol tables (-h -t), without a shell.
#include "tests/board/symbol_table.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/process.h"

namespace symbols {
namespace {

// An executable's symbol table with its debugging sections is a few MiB at most.
constexpr std::size_t MAX_OUTPUT = std::size_t{256} << 20;

// Runs the program and gathers its standard output through a pipe. The parent closes its own write
// end right after the spawn, since the read would otherwise never see the end of the output. It
// reads before it waits: a child blocked on a full pipe would not end.
std::string output_of(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = support::spawn(args, {STDIN_FILENO, fds[1], STDERR_FILENO, false, nullptr});
  ::close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n = 0;
  // The limit is tested after each read, so the text can pass MAX_OUTPUT by less than one buffer,
  // and the piece read after that is dropped.
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0 && out.size() < MAX_OUTPUT) {
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]); // a writer cut short ends on its broken pipe
  const int status = support::wait_for(pid, std::chrono::minutes(5));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    throw std::runtime_error(args[0] + " cannot be run (Debian: binutils)");
  }
  // Tested before the exit status: a child cut short at the limit may die of the broken pipe, and
  // the length is then the real cause.
  if (out.size() >= MAX_OUTPUT) throw std::runtime_error(args[0] + ": output too long");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  return out;
}

// Lower-case digits only, as objdump prints them. An empty string is refused, so std::stoull has a
// digit to read.
bool is_hex(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The dot keeps whole name parts apart: ".bss.x" and ".data.rel" pass, ".database" does not, and
// ".data.rel.ro.local" is ruled out with its parent.
bool writable_data(const std::string& section) {
  const auto part_of = [&](const std::string& s) {
    return section == s || section.starts_with(s + ".");
  };
  return (part_of(".data") || part_of(".bss")) && !part_of(".data.rel.ro");
}

// " 26 .data  00000110  0000000000077560  0000000000077560  00077560  2**5"
void section_line(const std::string& line, Table& t) {
  std::istringstream in(line);
  std::string idx;
  std::string name;
  std::string size;
  std::string vma;
  std::string lma;
  std::string offset;
  std::string align;
  // The line of section flags under each header ("CONTENTS, ALLOC, ...") also starts with a space;
  // it falls out here or at the tests below.
  if (!(in >> idx >> name >> size >> vma >> lma >> offset >> align)) return;
  if (!is_hex(vma) || !is_hex(offset) || !align.starts_with("2**")) return;
  t.sections.push_back({name, std::stoull(vma, nullptr, 16), std::stoull(offset, nullptr, 16)});
}

// "0000000000004010 l     O .data\t0000000000000004              _ZN12_GLOBAL__N_11nE"
void symbol_line(const std::string& line, std::string& file, Table& t) {
  // The columns are fixed up to the section: in the example the space is at 16, the seven flags at
  // 17 to 23 and the tab at 30, so " .data" is cut from 24. A tab nearer than space + 9 would
  // leave the flags incomplete, and they are indexed below.
  const std::size_t space = line.find(' ');
  const std::size_t tab = line.find('\t');
  if (space == std::string::npos || tab == std::string::npos || tab < space + 9) return;
  if (!is_hex(line.substr(0, space))) return;
  const std::string flags = line.substr(space + 1, 7);
  std::istringstream section(line.substr(space + 8, tab - space - 8));
  std::istringstream rest(line.substr(tab + 1));
  Symbol s;
  std::string size;
  std::string word;
  section >> s.section;
  // A visibility word such as .hidden may stand between size and name, so the last word is taken.
  rest >> size;
  while (rest >> word) s.name = word;
  // A "df" entry names the source of the locals after it. `file` belongs to the caller and lasts
  // from line to line; this must come before the filter, which drops such entries.
  if (flags[5] == 'd' && flags[6] == 'f') file = s.name;
  if (flags[6] != 'O' || !writable_data(s.section) || !is_hex(size)) return;
  // The compiler's own pointer to the C++ runtime's exception personality, not a variable of
  // the source.
  if (s.name.starts_with("DW.ref.")) return;
  s.local = flags[0] == 'l';
  if (s.local) s.file = file;
  s.address = std::stoull(line.substr(0, space), nullptr, 16);
  s.size = std::stoull(size, nullptr, 16);
  t.symbols.push_back(s);
}

} // namespace

Table read(const std::vector<std::string>& files) {
  std::vector<std::string> args = {"objdump", "-h", "-t"};
  args.insert(args.end(), files.begin(), files.end());
  std::istringstream out(output_of(args));
  Table t;
  std::string line;
  std::string file;
  while (std::getline(out, line)) {
    // A new input file starts: its locals must not be credited to the previous one's last source.
    if (line.find(":     file format ") != std::string::npos) file.clear();
    if (line.starts_with(" ")) {
      section_line(line, t);
    } else {
      symbol_line(line, file, t);
    }
  }
  return t;
}

// Addresses, sizes and sections are not compared, so a symbol from an object file finds its linked
// counterpart. The pointers hold only while `symbols` is unchanged.
std::vector<const Symbol*> Table::all(const Symbol& like) const {
  std::vector<const Symbol*> found;
  for (const Symbol& s : symbols) {
    if (s.name == like.name && s.local == like.local && s.file == like.file) found.push_back(&s);
  }
  return found;
}

const Symbol* Table::find(const Symbol& like) const {
  const std::vector<const Symbol*> found = all(like);
  return found.size() == 1 ? found[0] : nullptr;
}

// In a table read from several files the first section of that name wins.
const Section* Table::section(const std::string& name) const {
  for (const Section& s : sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::vector<std::string> lines_of(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file + ": cannot be read");
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < 4096 && std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

} // namespace symbols
