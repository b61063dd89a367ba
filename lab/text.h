// The workbench's text module: files read with a limit and written whole (the host's, through
// host/files.h).
#pragma once

#include "host/files.h"

namespace lab {

using host::FileError;
using host::read_file;
using host::replace_file;
using host::write_file;
using host::Written;

} // namespace lab
