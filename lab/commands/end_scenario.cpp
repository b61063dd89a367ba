// The file of a scenario written at a run's end: refused up front as a write of it would be,
// then written once from the history.
#include "lab/commands/end_scenario.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "hw/view.h"
#include "lab/text/files.h"
#include "lab/text/printable.h"

namespace lab {
namespace {

// `err` is an errno value, so a refusal made here, such as EISDIR for a folder, reads like one the
// system gave.
std::string cannot_write(std::string_view noun, const std::string& file, int err) {
  return std::string(noun) + " " + file + " cannot be written (" + std::strerror(err) + ")";
}

} // namespace

std::string on_terminal(std::string_view text) {
  return printable(text, false, Unshown::question_mark);
}

// The checks run in order and the first that fails gives the sentence; an empty result means the
// file can be written.
std::string end_file_refusal(const std::string& file, bool force, std::string_view noun) {
  if (file.empty()) return cannot_write(noun, file, ENOENT);
  const host::PathKind kind = host::path_kind(file);
  if (kind == host::PathKind::folder) return cannot_write(noun, file, EISDIR);
  if (kind == host::PathKind::other)
    return std::string(noun) + " " + file + " is not a regular file";
  // `force` waives this check alone: folders and other non-regular files have already returned
  // above.
  if (kind == host::PathKind::regular && !force)
    return file + " already exists; --force replaces it";
  if (const std::string why = write_refusal(file); !why.empty())
    return std::string(noun) + " " + why;
  // Comes last because it makes a file: a name refused above leaves the folder untouched.
  if (const int err = host::probe_beside(file); err != 0) return cannot_write(noun, file, err);
  return {};
}

EndWritten write_end_scenario(const std::string& file, const device::Segment& segment,
                              std::span<const PictureAt> checkpoints, std::string_view first_start,
                              std::string_view by, std::string_view noun) {
  // Picture and cells come from the live device, not from `segment`, so call this before the
  // device runs another pass or restarts.
  Moment now{segment.passes, LCDReadPicture(), {}};
  std::copy_n(EEPROMImage().begin(), EEPROM_CELLS, now.cells.begin());
  EndWritten out;
  try {
    // If this throws, nothing has been written and `out.scenario` stays empty; after a failed
    // write it is filled, so `error` alone tells success.
    out.scenario = scenario_of(segment, now, checkpoints, first_start, by);
    const Written w = write_file(file, out.scenario.text);
    if (!w.ok()) out.error = std::string(noun) + " " + w.error;
  } catch (const std::invalid_argument& e) {
    out.error = std::string(noun) + " " + file + " cannot be written (" + e.what() + ")";
  }
  return out;
}

} // namespace lab
