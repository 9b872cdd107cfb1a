/*
 * Death tests for fatal_error. The report gives the thread name, the place of the call and the
 * message, goes through the installed handler, and the process then aborts. The default handler is
 * report_to_standard_error. install_terminate_handler sends std::terminate through the same
 * report.
 */
#include "shared/fatal_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace orvane {
namespace {

TEST(FatalError, ReportsPlaceAndMessageOnStandardErrorAndAborts) {
    // The place is given as file, line and column of the call.
    EXPECT_DEATH(fatal_error("failed to spawn thread"),
                 "thread '.*' failed at .*fatal_error_test.cpp:[0-9]+:[0-9]+:\nfailed to spawn thread");
}

// Wraps the report in markers, so the death output shows that the installed handler received it.
void report_with_marker(std::string_view report) {
    std::fprintf(stderr, "handled <%.*s>\n", static_cast<int>(report.size()), report.data());
}

TEST(FatalError, GoesThroughTheInstalledHandler) {
    EXPECT_DEATH(
        {
            const FatalErrorHandler previous = set_fatal_error_handler(report_with_marker);
            if (previous != report_to_standard_error) std::abort();
            fatal_error("x");
        },
        "handled <thread '.*' failed at .*:\nx>");
}

TEST(FatalError, TerminateIsReportedOnceInstalled) {
    EXPECT_DEATH(
        {
            install_terminate_handler();
            // Destroying a thread that was never joined calls std::terminate.
            std::thread never_joined([] {});
        },
        "failed at std::terminate:\nstd::terminate called without an active exception");
    // An exception that escapes a thread function calls std::terminate, and the report names the
    // exception's type.
    EXPECT_DEATH(
        {
            install_terminate_handler();
            std::thread([] { throw 42; }).join();
        },
        "uncaught exception of type int");
}

}  // namespace
}  // namespace orvane
