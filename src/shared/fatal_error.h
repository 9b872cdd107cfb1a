#pragma once

// The program's fatal errors. A fatal error forms a report that names the failing thread and
// the place ("thread 'NAME' failed at FILE:LINE:COLUMN:") with the message on the next line,
// hands it to the installed fatal-error handler and aborts the process. Uncaught exceptions and
// every other call of std::terminate take the same road once install_terminate_handler has run.

#include <source_location>
#include <string>
#include <string_view>

namespace orvane {

// Receives the report of each fatal error, on the failing thread, before the process ends.
using FatalErrorHandler = void (*)(std::string_view report);

// The handler installed at start: writes the report and a line break to standard error.
void report_to_standard_error(std::string_view report);

// Installs `handler` for every later fatal error and returns the one it replaces.
FatalErrorHandler set_fatal_error_handler(FatalErrorHandler handler);

// Reports the failure and aborts. Control characters in `message` are escaped, so the report
// is exactly two lines. A fatal error raised while a report is being handled aborts at once.
[[noreturn]] void fatal_error(std::string_view message,
                              std::source_location where = std::source_location::current());

// Routes std::terminate (an uncaught exception, a joinable std::thread destroyed, ...) through
// the fatal-error report. Installing it again changes nothing.
void install_terminate_handler();

}  // namespace orvane
