// The argument object of a page's call: every read of every key the commands ask for gives a
// value or a rejection, and a rejection names the key and the command and is valid UTF-8 (it
// goes back to the page as a JSON string).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/fuzz/same_values.h"
#include "lib/app/command_args.h"
#include "shared/json_text.h"

namespace {

constexpr std::array<std::string_view, 15> keys = {
    "key", "value", "name", "msg", "mode", "paths", "index", "from",
    "to", "position", "open", "inputName", "outputName", "queue_revision", "",
};

template <typename Result>
void check(const Result& result, std::string_view key) {
    if (result) return;
    const std::string& rejection = result.error();
    const std::string start = "invalid args `" + std::string(key) + "` for command `fuzz_command`: ";
    if (!rejection.starts_with(start)) orvane::fuzz::fail("a rejection that names no key", rejection);
    if (!orvane::is_valid_utf8(rejection)) orvane::fuzz::fail("a rejection that is no UTF-8", rejection);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const orvane::CommandArgs args("fuzz_command", text);
    for (const auto key : keys) {
        check(args.text(key), key);
        check(args.optional_text(key), key);
        check(args.number(key), key);
        check(args.index(key), key);
        check(args.optional_unsigned(key), key);
        check(args.flag(key), key);
        check(args.text_list(key), key);
    }
    return 0;
}
