#pragma once

#include "text/text.h"

namespace vendrel {

// Merges the cookies a response set into the cookie text sent with the request: a received cookie
// replaces the sent one of the same (case-sensitive) name, a received or sent piece ending in
// "=deleted" drops out, sent cookies the response did not name follow the received ones. Spaces
// (byte 20) carry no meaning and are removed from both inputs, and `receivedCookies` keeps that
// form. Pieces of the result are joined by "; ". The result is also left in `cookieText`.
Text MergeCookies(Text& cookieText, Text& receivedCookies);

// The name of a cookie piece: the bytes before its first "=" (all of it without one), trimmed.
Text CookieName(std::string_view piece);

// The pieces of `text` cut at `separator`, without the later byte-identical copies, joined again.
Text RemoveDuplicateItems(std::string_view text, std::string_view separator);

}  // namespace vendrel
