// A sub-command of pesadora-lab: its CLI11 entry with the options it owns, and what it does
// once the command line is parsed.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <utility>

#include "lab/device/pacer.h"

namespace lab {

struct Command {
  CLI::App* app = nullptr;
  // Returns the exit status. A usage error (CLI::ValidationError) is thrown before it runs,
  // by a check of CLI11's or the sub-command's callback, once the command line is parsed.
  std::function<int()> run;
};

// Adds the sub-command NAME, as --help lists it, to PARENT; BUILD gives it its options and its
// own sub-commands once the command line names it. A run builds the options of the one command
// it runs, not those of every command, which was most of what a short command spent on its
// command line.
inline CLI::App* add_command(CLI::App& parent, const std::string& name,
                             const std::string& description, std::function<void(CLI::App&)> build) {
  CLI::App* cmd = parent.add_subcommand(name, description);
  cmd->preparse_callback([cmd, build = std::move(build), built = false](std::size_t) mutable {
    if (std::exchange(built, true)) return;
    build(*cmd);
  });
  return cmd;
}

// --speed refused, in the one sentence of `run` and `serve`.
inline CLI::ValidationError speed_refused(const std::string& given) {
  return CLI::ValidationError("--speed", std::string("expected a number ") + SPEED_RANGE +
                                             ", or max, not " + given);
}

Command add_test_command(CLI::App& app);
Command add_record_command(CLI::App& app);
Command add_eeprom_command(CLI::App& app);
Command add_run_command(CLI::App& app);
Command add_picture_command(CLI::App& app);
Command add_serve_command(CLI::App& app);

} // namespace lab
