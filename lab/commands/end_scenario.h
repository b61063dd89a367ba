// The scenario that a command on the terminal writes at the end of its run (record, and run
// with --history): its file checked before the run starts, and the scenario of the run's last
// pass written from the run's history after it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "lab/device/history.h"
#include "lab/scenario/from_history.h"

namespace lab {

// A name on the terminal: its control bytes shown, not obeyed.
std::string on_terminal(std::string_view text);

// Why `file` cannot take the scenario at the end, in one sentence that names it as `noun` ("the
// recording"); empty when it can. A file that exists is refused unless `force`; a folder, a
// FIFO or a device, and a file the write would be refused, are refused always. The write at the
// end makes a file beside FILE and renames it; the same file is made here and removed at once,
// so nothing is left behind when the run is abandoned.
std::string end_file_refusal(const std::string& file, bool force, std::string_view noun);

struct EndWritten {
  ScenarioText scenario;
  std::string error; // why it was not written, in a sentence naming the file; empty when it was
};

// Writes the scenario that replays `segment` up to its last pass, where the device shows what
// it shows now (its picture and cells), to `file`, replacing it atomically.
EndWritten write_end_scenario(const std::string& file, const device::Segment& segment,
                              std::span<const PictureAt> checkpoints, std::string_view first_start,
                              std::string_view by, std::string_view noun);

} // namespace lab
