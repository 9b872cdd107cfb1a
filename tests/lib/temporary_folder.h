/*
 * Gives a test its own folder under the system temp directory and its own setting of an
 * environment variable, both undone by their destructors, plus helpers that read and write whole
 * files as raw bytes. TemporaryFolder creates its folder with mkdtemp and removes it recursively
 * when it is destroyed. ScopedEnvironment remembers a variable's earlier value and restores it, or
 * unsets the variable, at the end of its scope. Copying is deleted for both classes so each
 * cleanup runs once.
 */
#pragma once

// A folder of the test's own, removed with everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace orvane::testing {

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
        // mkdtemp overwrites the trailing XXXXXX in place, so the pattern has to be a mutable
        // string; if the folder cannot be made, the whole run aborts instead of letting a test
        // write somewhere shared.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        // Errors are ignored so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or, given nullptr, removes) an environment variable until the end of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // A variable that was unset leaves old_ empty, so the destructor unsets it again instead
        // of setting it to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { set(old_ ? old_->c_str() : nullptr); }
    void set(const char* value) {
        if (value != nullptr) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode returns the bytes unchanged; a file that cannot be opened yields an empty
    // string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    // trunc makes sure a shorter text leaves none of the old file's tail behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace orvane::testing
