// pesadora-lab: the workbench around the firmware. Each sub-command registers itself and its
// options; this file parses the line, runs the one chosen, and prints the one error a command
// throws, with its status.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "host/program.h"
#include "lab/commands/command.h"
#include "lab/text/error.h"
#include "lab/text/output.h"
#include "lab/text/suggest.h"
#include "platform/arguments.h"

namespace {

constexpr const char* VERSION = "pesadora-lab 1.0.0";

// For a word that was not expected, the sub-commands and long options of the command it was
// given to that are nearest to it (see lab/text/suggest.h).
std::string nearest_word(const CLI::App& app, const CLI::Error& e) {
  if (dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr) return {};
  const std::vector<std::string> extra = app.remaining(true);
  if (extra.empty()) return {};
  const CLI::App* at = &app;
  while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
  std::vector<std::string> names;
  for (const CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  for (const CLI::Option* option : at->get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  for (const std::string& word : extra) {
    const std::string nearest = lab::did_you_mean(word, names);
    if (nearest.empty()) continue;
    return extra.size() == 1 ? nearest : "; for \"" + word + "\"," + nearest.substr(1);
  }
  return {};
}

int usage_error(const CLI::App& app, const CLI::ParseError& e) {
  // A mistyped word leaves what is required missing too; the word is the mistake to name.
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    const std::vector<std::string> extra = app.remaining(true);
    if (!extra.empty()) return usage_error(app, CLI::ExtrasError(extra));
  }
  // CLI11 prints the message; a usage error is status 2, as git and most tools have it.
  const int code = app.exit(e);
  return code == 0 ? 0 : 2;
}

int run(const std::vector<std::string>& args) {
  host::set_program_name("pesadora-lab");
  CLI::App app{lab::with_name("scripted checks and tools for the weighing-controller firmware")};
  // CLI11 takes /word for an option on Windows; here it is a path, as on every other system.
  // Sub-commands take the setting from the app when they are made.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", VERSION);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App* at, const CLI::Error& e) {
    return lab::with_name(e.what() + nearest_word(*at, e)) +
           "\nRun with --help for more information.\n";
  });
  const std::vector<lab::Command> commands = {
      lab::add_test_command(app), lab::add_record_command(app),  lab::add_eeprom_command(app),
      lab::add_run_command(app),  lab::add_picture_command(app), lab::add_serve_command(app)};
  try {
    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const auto& a : args) argv.push_back(a.c_str());
    app.parse(static_cast<int>(argv.size()), argv.data());
    for (const auto& c : commands) {
      if (*c.app) return c.run();
    }
  } catch (const CLI::ParseError& e) {
    return usage_error(app, e);
  }
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  int status = lab::BAD_INPUT;
  try {
    status = run(host::arguments(argc, argv));
  } catch (const lab::Error& e) {
    lab::say(e.what());
    status = e.status();
  } catch (const std::exception& e) {
    // What no command names otherwise (a file that cannot be read) is bad input.
    lab::say(e.what());
  }
  // A report that did not reach its reader (a full disk, a closed pipe) is not a success.
  if (const std::string unwritten = lab::unwritten_output(); !unwritten.empty()) {
    lab::say(unwritten);
    return status == 0 ? 1 : status;
  }
  return status;
}
