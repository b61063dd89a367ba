// Files for the workbench: read with a limit and written whole (the host's, through
// platform/files.h), and why a write would be refused, found before the work is done.
#pragma once

#include <string>

#include "platform/files.h"

namespace lab {

using host::FileError;
using host::read_file;
using host::read_image;
using host::write_file;
using host::Written;

// Why write_file would refuse `path`, found without writing it, so that a command refuses
// before it does its work: a folder, or a regular file that its owner made read-only (no write
// permission for anyone) or that the user may not write. Empty when it would be tried.
std::string write_refusal(const std::string& path);

} // namespace lab
