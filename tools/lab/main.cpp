// pesadora-lab: the workbench around the firmware. Scenarios (test, record); more commands
// share the same firmware library and host.
#include <CLI/CLI.hpp>

#include <iostream>

#include "host/posix/posix_host.h"
#include "tools/lab/record.h"
#include "tools/lab/test_command.h"

namespace {

constexpr const char* VERSION = "pesadora-lab 1.0.0";

int usage_error(const CLI::App& app, const CLI::ParseError& e) {
  // CLI11 prints the message; a usage error is status 2, as git and most tools have it.
  const int code = app.exit(e);
  return code == 0 ? 0 : 2;
}

int run(int argc, char** argv) {
  host::posix::program = "pesadora-lab";
  CLI::App app{"pesadora-lab: scripted checks and tools for the weighing-controller firmware"};
  app.set_version_flag("--version", VERSION);
  app.require_subcommand(1);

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

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return usage_error(app, e);
  }
  if (*cmd_test) return lab::test_command(test);
  if (*cmd_record) return lab::record_command(record_file, record_eeprom);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "pesadora-lab: " << e.what() << "\n";
    return 2;
  }
}
