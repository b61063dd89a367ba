// pesadora-lab: the workbench around the firmware. Scenarios (test, record); more commands
// share the same firmware library and host.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "host/posix/posix_host.h"
#include "tools/lab/eeprom_command.h"
#include "tools/lab/record.h"
#include "tools/lab/run_command.h"
#include "tools/lab/test_command.h"

namespace {

constexpr const char* VERSION = "pesadora-lab 1.0.0";

// Turns any parse error into a printed message and an exit status. Help and version requests come
// this way too, as CLI11 throws for them.
int usage_error(const CLI::App& app, const CLI::ParseError& e) {
  // A mistyped word leaves what is required missing too; the word is the mistake to name.
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    const std::vector<std::string> extra = app.remaining(true);
    // For "tset a.yaml" the parser reports a missing subcommand, while the left-over words name
    // the real slip. ExtrasError is not a RequiredError, so this recurses only once.
    if (!extra.empty()) return usage_error(app, CLI::ExtrasError(extra));
  }
  // CLI11 prints the message; a usage error is status 2, as git and most tools have it.
  const int code = app.exit(e);
  // Zero is kept for --help and --version; CLI11's various error codes all become 2.
  return code == 0 ? 0 : 2;
}

// Declares the whole command line, parses it, checks what the option declarations cannot express,
// then calls the one command chosen. Parse errors end here as a status, but an exception from a
// command goes on to main.
int run(int argc, char** argv) {
  host::posix::program = "pesadora-lab";
  CLI::App app{"pesadora-lab: scripted checks and tools for the weighing-controller firmware"};
  app.set_version_flag("--version", VERSION);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("pesadora-lab: ") + e.what() + "\nRun with --help for more information.\n";
  });

  // CLI11 writes parsed values through references, so these option variables must outlive
  // app.parse; here they last until the command has returned.
  lab::TestOptions test;
  CLI::App* cmd_test = app.add_subcommand("test", "Run scenario files and report");
  cmd_test->add_option("PATH", test.paths, "Scenario files, or folders of *.yaml")->required();
  cmd_test->add_option("--junit", test.junit, "Also write a JUnit XML report to FILE");
  cmd_test->add_flag("--update", test.update,
                     "Rewrite failing expect-lcd and expect-row is to what was seen");
  cmd_test->add_option("-j", test.jobs, "Run N scenarios at once")->check(CLI::Range(1, 256));

  std::string record_file;
  std::string record_eeprom = "eeprom.bin";
  CLI::App* cmd_record =
      app.add_subcommand("record", "Use the simulator on the terminal and write a scenario");
  cmd_record->add_option("FILE", record_file, "The scenario file to write")->required();
  cmd_record->add_option("--eeprom", record_eeprom,
                         "The starting image (read, never written), or none");

  CLI::App* cmd_eeprom =
      app.add_subcommand("eeprom", "Show, set, compare and convert EEPROM images");
  cmd_eeprom->require_subcommand(1);
  // Shared by the eeprom subcommands, of which exactly one can be given. The default holds only
  // for show, since the others require the name.
  std::string file = "eeprom.bin";
  std::string other;
  std::string hex_file;
  bool hex = false;
  std::vector<std::string> values;
  std::vector<std::string> cells;
  CLI::App* show = cmd_eeprom->add_subcommand("show", "The image by entry: values, limits, cells");
  show->add_option("FILE", file, "The image (default eeprom.bin)");
  show->add_flag("--hex", hex, "Print it as xxd does, for xxd -r");
  CLI::App* set =
      cmd_eeprom->add_subcommand("set", "Store values by entry, checked against limits");
  set->add_option("FILE", file, "The image to change")->required();
  set->add_option("ENTRY=VALUE", values, "Values by entry label or menu path");
  set->add_option("--cell", cells, "A raw cell, CELL=BYTE (repeatable)");
  CLI::App* diff = cmd_eeprom->add_subcommand("diff", "The entries and cells two images differ in");
  diff->add_option("A", file, "The first image")->required();
  diff->add_option("B", other, "The second image")->required();
  CLI::App* exp = cmd_eeprom->add_subcommand("export", "Write an image as Intel HEX");
  exp->add_option("FILE", file, "The image")->required();
  exp->add_option("--ihex", hex_file, "The Intel HEX file to write")->required();
  CLI::App* imp = cmd_eeprom->add_subcommand("import", "Write an image from Intel HEX");
  imp->add_option("IN", hex_file, "The Intel HEX file to read")->required();
  // Stored in the same flag as show's --hex, which does no harm: import does not look at it, and
  // show cannot be given in the same run.
  imp->add_flag("--ihex", hex, "The input is Intel HEX")->required();
  imp->add_option("FILE", file, "The image to write")->required();

  lab::RunOptions run_options;
  std::string speed;
  CLI::App* cmd_run = app.add_subcommand("run", "The simulator as pesadora runs it, with options");
  cmd_run->add_option("--speed", speed,
                      "X times the controller's 209 passes a second, or max (default: 1 on a "
                      "terminal, max otherwise)");
  cmd_run->add_option("--eeprom", run_options.eeprom, "The EEPROM file, or none (in memory)");
  cmd_run->add_option("--passes", run_options.passes, "End with status 0 after N passes");

  try {
    app.parse(argc, argv);
    // Empty and max both leave run_options.speed as it was; only a number sets it.
    if (*cmd_run && !speed.empty() && speed != "max") {
      std::size_t used = 0;
      double x = 0;
      try {
        x = std::stod(speed, &used);
      } catch (const std::exception&) {
        // The text is not empty here, so a count of 0 can never match its length and the test
        // below rejects it.
        used = 0;
      }
      // 2.5 uses all 3 characters and passes, while 2x uses 1 of 2 and fails. Written as !(x > 0)
      // so that nan is refused along with zero and negatives; the upper bound also refuses inf.
      if (used != speed.size() || !(x > 0) || x > 1e9) {
        throw CLI::ValidationError("--speed", "expected a positive number or max, not " + speed);
      }
      run_options.speed = x;
    }
    // Thrown inside the try, so that it is reported with the same message form and status 2 as the
    // parser's own errors.
    if (*set && values.empty() && cells.empty()) {
      throw CLI::ValidationError("set", "expected ENTRY=VALUE or --cell CELL=BYTE");
    }
  } catch (const CLI::ParseError& e) {
    return usage_error(app, e);
  }
  if (*cmd_test) return lab::test_command(test);
  if (*cmd_record) return lab::record_command(record_file, record_eeprom);
  if (*show) return lab::eeprom_show(file, hex);
  if (*set) return lab::eeprom_set(file, values, cells);
  if (*diff) return lab::eeprom_diff(file, other);
  if (*exp) return lab::eeprom_export(file, hex_file);
  if (*imp) return lab::eeprom_import(hex_file, file);
  if (*cmd_run) return lab::run_command(run_options);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  // Stays 2 if run throws, so an unexpected failure never ends as success.
  int status = 2;
  try {
    status = run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "pesadora-lab: " << e.what() << "\n";
  }
  // A report that did not reach its reader (a full disk, a closed pipe) is not a success.
  errno = 0;
  // Both are flushed because output goes through cout and through printf. ferror also catches a
  // write that failed earlier, when the last flush has nothing left to fail on.
  if (!std::cout.flush() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    // Saved before the message is written, which could change errno. It is 0 when the failure came
    // before errno was cleared, and the reason is then left out.
    const int err = errno;
    std::cerr << "pesadora-lab: standard output cannot be written"
              << (err != 0 ? std::string(" (") + std::strerror(err) + ")" : std::string()) << "\n";
    // Only a success is turned into 1; a status that already says something, such as 2 for a usage
    // error, is kept.
    return status == 0 ? 1 : status;
  }
  return status;
}
