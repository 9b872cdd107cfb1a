/*
 * Turns fatal_error calls and, once installed, std::terminate into a two-line report. The report
 * is passed to the handler held in an atomic, and the process then aborts. A thread-local flag
 * makes a second failure on the same thread abort at once. set_fatal_error_handler can swap the
 * handler from any thread at any time.
 */
#include "shared/fatal_error.h"

#include "shared/diagnostics.h"

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <pthread.h>
#include <typeinfo>

namespace orvane {

namespace {

// An atomic function pointer, so threads can read and swap it without a lock.
std::atomic<FatalErrorHandler> installed_handler{report_to_standard_error};

// Set while this thread forms or hands over a report: a second failure then aborts at once
// instead of recursing or waiting for a lock the first one holds.
thread_local bool reporting = false;

std::string current_thread_name() {
    char name[64] = {};
    // If the name cannot be read, or is empty, a placeholder is used; otherwise the name is
    // escaped so it cannot break the first line.
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
    return escape_control_characters(name);
}

// The caller has set `reporting`.
[[noreturn]] void hand_over_report(std::string_view place, std::string_view message) {
    const std::string report = "thread '" + current_thread_name() + "' failed at " + std::string(place) + ":\n" +
                               escape_control_characters(message);
    // abort follows even when the handler returns normally.
    installed_handler.load()(report);
    std::abort();
}

std::string demangled(const char* name) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, which the unique_ptr frees with std::free; on
    // failure the status is non-zero and the mangled name is used.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? readable.get() : name;
}

// What std::terminate was called for: the uncaught exception's type and message, if any.
std::string termination_cause() {
    const std::exception_ptr exception = std::current_exception();
    if (!exception) return "std::terminate called without an active exception";
    const std::type_info* type = abi::__cxa_current_exception_type();
    const std::string type_name = type != nullptr ? demangled(type->name()) : "unknown type";
    try {
        // Rethrowing inside try is how the message of a std::exception is reached; any other type
        // reports only its name.
        std::rethrow_exception(exception);
    } catch (const std::exception& error) {
        return "uncaught exception of type " + type_name + ": " + error.what();
    } catch (...) {
        return "uncaught exception of type " + type_name;
    }
}

[[noreturn]] void on_terminate() {
    // A terminate raised while this thread is already reporting goes straight to abort.
    if (reporting) std::abort();
    reporting = true;
    hand_over_report("std::terminate", termination_cause());
}

}  // namespace

void report_to_standard_error(std::string_view report) { print_diagnostic(report); }

FatalErrorHandler set_fatal_error_handler(FatalErrorHandler handler) { return installed_handler.exchange(handler); }

void fatal_error(std::string_view message, std::source_location where) {
    if (reporting) std::abort();
    reporting = true;
    // Place format FILE:LINE:COLUMN, e.g. "a.cpp:12:5".
    const std::string place = std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                              std::to_string(where.column());
    hand_over_report(place, message);
}

// set_terminate only replaces the handler with the same function, so calling this again changes
// nothing.
void install_terminate_handler() { std::set_terminate(on_terminate); }

}  // namespace orvane
