#pragma once

// The user's state kept across runs, in three files of the data folder: settings.json (the
// current Params), presets.json (name -> Params) and queue.json (the play queue's paths). Each
// file is UTF-8 JSON without a byte-order mark and without a final line break, and is replaced
// whole, through a temporary file, at every save.

#include "shared/params.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

// Preset name -> its parameters; names are compared exactly and have no order.
using PresetMap = std::unordered_map<std::string, Params>;

// The files' texts.
std::string settings_document(const Params& params);
std::string presets_document(const PresetMap& presets);
std::string queue_document(const std::vector<std::string>& paths);

// Reading the texts back. In a presets document a name that occurs twice keeps the later value;
// a queue document is an array of strings only.
std::expected<PresetMap, std::string> parse_presets_document(std::string_view document);
std::expected<std::vector<std::string>, std::string> parse_queue_document(std::string_view document);

// Saving. Failures are reported on standard error:
//   "[ORVANE] settings path error: {}", "[ORVANE] Failed to write settings: {}",
//   "[ORVANE] presets path error: {}", "[ORVANE] Failed to write presets: {}",
//   "[ORVANE] Failed to write queue: {}" (a failed queue path lookup is silent).
// A failed save leaves the previous file as it was. save_presets fails to its caller only
// while a presets.json that load_presets could neither read nor keep aside is left as it is.
void save_settings(const Params& params);
std::expected<void, std::string> save_presets(const PresetMap& presets);
void save_queue(const std::vector<std::string>& paths);

// Loading, once at start-up. A missing or unreadable settings or queue file gives nullopt or an
// empty list without a message. A failed presets path lookup prints the presets path error line
// and gives an empty map; a presets.json that exists but cannot be read is first renamed aside
// (presets.json.broken-<date and time>, with a line on standard error) so that the next save
// cannot overwrite the user's presets, and gives an empty map. When it cannot be renamed
// either, it stays where it is and save_presets refuses to replace it until the next load.
std::optional<Params> load_settings();
PresetMap load_presets();
std::vector<std::string> load_queue();

}  // namespace orvane
