// The status a program ends with, on every port, once what it painted has gone out.
#pragma once

#include <cstdlib>

namespace host {

// An output that could not be written (`lost`, the port's first error; 0: none) is said, once,
// and makes a successful end a failure, as for any command-line program.
template <typename Error> int ending_status(int status, Error lost, void (*say_lost)(Error)) {
  if (lost == 0) return status;
  say_lost(lost);
  return status == 0 ? EXIT_FAILURE : status;
}

} // namespace host
