#pragma once

#include "text/text.h"

namespace vendrel {

// Header text: lines separated by "\r\n", no line break after the last. A header line is a name,
// ":" and the value part. Only ASCII a-z are ever upper-cased; nothing is lower-cased.

// Every header name rewritten with a capital at the start of each dash-separated word. Lines
// without a colon (empty ones included) are dropped; bytes from a line's first colon on are kept.
Text NormalizeHeaderNames(std::string_view headerText);

// The text with its first byte upper-cased.
Text CapitalizeFirst(std::string_view text);

// What follows the first colon, without leading and trailing spaces (byte 20 only); empty when
// there is no colon.
Text HeaderValue(std::string_view text);

}  // namespace vendrel
