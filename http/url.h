#pragma once

#include "text/text.h"

namespace vendrel {

// Pieces of an absolute URL for the connect and open-request calls, by plain text search: the host
// is what stands between "https://" or "http://" and the next "/", a port what follows a colon in
// that host text, the path everything from the first "/" after the host. No URL grammar beyond that
// (user information before the host is not recognised).

// The host in lower case; with keepPort, followed by ":" and the port when the URL names one.
Text UrlHost(std::string_view url, bool keepPort = false);

// The decimal number after the host's last colon (0 when it does not fit an int; a port outside
// 1..65535 then fails to connect). When the URL names none, or what follows the colon is not a
// decimal number, 443 for a URL whose first five bytes are "https" in any case, else 80.
int UrlPort(std::string_view url);

// The path with its query and fragment, in the letter case of the URL; "/" at least.
Text UrlPath(std::string_view url);

// `value` with every byte for which `escape` is true written as %XX (upper-case hex).
Text PercentEncodeIf(std::string_view value, bool (*escape)(unsigned char));

// Every byte but the unreserved ones (A-Z a-z 0-9 - _ . ~) as %XX, for a value inside a query.
Text PercentEncode(std::string_view value);

}  // namespace vendrel
