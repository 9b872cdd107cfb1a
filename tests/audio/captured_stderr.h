#pragma once

// Standard error of the whole process, written into an anonymous file of its own while the
// object lives, so that a test can read the diagnostic lines of every thread.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::test {

class CapturedStderr {
public:
    CapturedStderr() : file_(std::tmpfile()) {
        if (!file_) std::abort();
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~CapturedStderr() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        std::fclose(file_);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Everything written so far.
    std::string text() const {
        std::fflush(stderr);
        std::string text;
        char buffer[4096];
        for (off_t offset = 0;;) {
            const ssize_t got = ::pread(::fileno(file_), buffer, sizeof buffer, offset);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
        return text;
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Waits up to `limit` for a line that contains `part`.
    bool wait_for(std::string_view part, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (text().find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::FILE* file_;
    int saved_ = -1;
};

// The lines that begin with `prefix`, with their times ("  t=..." and "  lock_wait=...") cut off.
inline std::vector<std::string> lines_without_times(const std::vector<std::string>& lines, std::string_view prefix) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        if (!line.starts_with(prefix)) continue;
        kept.push_back(line.substr(0, std::min(line.find("  t="), line.find("  lock_wait="))));
    }
    return kept;
}

}  // namespace orvane::test
