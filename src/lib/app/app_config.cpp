/*
 * Fills the webview configuration from the identifier and version constants. Its window can widen
 * from 760 to 1,060, while equal minimum and maximum heights fix it at 580.
 */
#include "lib/app/app_config.h"

#include "lib/version.h"

namespace orvane {

webview::AppConfig app_configuration() {
    webview::AppConfig config;
    config.identifier = std::string(application_identifier);
    config.name = "ORVANE";
    config.version = std::string(program_version);
    config.start_page = "/index.html";
    config.window = {.label = "main",
                     .title = "ORVANE_DESKTOP",
                     .width = 760,
                     .height = 580,
                     .min_width = 760,
                     .min_height = 580,
                     .max_width = 1060,
                     .max_height = 580};
    return config;
}

}  // namespace orvane
