#pragma once

// Texts between the core (UTF-8 layout texts, GBK workflow texts) and Windows (UTF-16).
#include <string>
#include <string_view>

#include "text/text.h"

namespace vendrel {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);
// GBK passes through UTF-8, so both windows decode a bad byte the same way.
std::wstring WideFromGbk(std::string_view gbk);
Text GbkFromWide(std::wstring_view wide);
// Lines as a window's text (a label, a tooltip): each ended by CR LF.
std::wstring WithCrLf(std::wstring_view text);

}  // namespace vendrel
