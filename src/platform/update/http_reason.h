#pragma once
// The standard reason phrases of HTTP status codes ("404 Not Found"): HTTP/2 servers send
// none, so the code is described the same way whichever protocol answered.

#include <string>

namespace orvane::platform::update {

// "404 Not Found"; a code without a standard phrase is written alone ("599").
std::string describe_http_status(long status);

}  // namespace orvane::platform::update
