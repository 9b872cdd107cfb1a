/*
 * Builds the context on a new pthread whose stack is set to context_thread_stack_bytes, then joins
 * it. A ContextBuild record carries the builder in and the result or failure text out.
 * build_on_thread catches every exception so that none escapes the thread. build_context turns a
 * thread that cannot start, or a failed build, into process exit.
 */
#include "lib/app/context_thread.h"

#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "shared/diagnostics.h"
#include "shared/fatal_error.h"

namespace orvane {

namespace {

// Lives on the caller's stack; the join in run_with_large_stack ensures the thread is finished
// before the caller reads or drops it.
struct ContextBuild {
    const std::function<webview::AppOptions()>& build;
    std::optional<webview::AppOptions> built;
    std::string failure;
};

void* build_on_thread(void* data) {
    auto& work = *static_cast<ContextBuild*>(data);
    try {
        work.built = work.build();
    } catch (const std::exception& error) {
        work.failure = error.what();
    } catch (...) {
        work.failure = "unknown failure";
    }
    return nullptr;
}

bool run_with_large_stack(ContextBuild& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    // The thread is created only if the stack size was accepted; the attributes are destroyed in
    // both cases, which POSIX allows after creation.
    const bool started = pthread_attr_setstacksize(&attributes, context_thread_stack_bytes) == 0 &&
                         pthread_create(&thread, &attributes, build_on_thread, &work) == 0;
    pthread_attr_destroy(&attributes);
    // The join waits for the build to end, so `work` is complete when this returns true.
    if (started) pthread_join(thread, nullptr);
    return started;
}

}  // namespace

webview::AppOptions build_context(const std::function<webview::AppOptions()>& build) {
    ContextBuild work{build, std::nullopt, {}};
    if (!run_with_large_stack(work)) fatal_error("unable to create thread with 8MiB stack");
    if (!work.built) {
        print_diagnostic("[ORVANE] the generated context failed during its creation: " +
                         escape_control_characters(work.failure));
        // _Exit ends the process at once, running no atexit handlers or static destructors.
        std::_Exit(101);
    }
    return std::move(*work.built);
}

}  // namespace orvane
