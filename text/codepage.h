#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace vendrel {

// Conversions at the edges of the system: the window and the script engine speak Unicode (UTF-8),
// texts are GBK. Neither fails on bad input: a byte that does not decode becomes U+FFFD (to UTF-8)
// and a character GBK cannot hold becomes "?" (to GBK); the rest of the text converts as usual.
// Utf8ToGbk also reads CESU-8 (surrogate pairs encoded one by one), as some engines emit it.
std::string GbkToUtf8(std::string_view gbk);
Text Utf8ToGbk(std::string_view utf8);

}  // namespace vendrel
