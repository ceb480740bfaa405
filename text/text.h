#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vendrel {

// A text is a byte string in the Chinese double-byte code page (GBK). Lengths are byte counts;
// an absent text and the empty text are the same.
using Text = std::string;

// A counted sequence of bytes, as a response body arrives.
using ByteBuffer = std::vector<std::uint8_t>;

Text TextFromBytes(const ByteBuffer& bytes);
ByteBuffer BytesFromText(std::string_view text);

// "#引号" in GBK: inside a marker of TextBetween it stands for one double quote.
inline constexpr std::string_view kQuotePlaceholder = "\x23\xD2\xFD\xBA\xC5";

// 0-based position of the first occurrence of `needle` at or after `from`, or npos.
// With ignoreCase, ASCII letters match regardless of case; other bytes match exactly.
// An empty needle is never found.
std::size_t FindText(std::string_view haystack, std::string_view needle, std::size_t from = 0,
                     bool ignoreCase = false);
inline bool ContainsText(std::string_view haystack, std::string_view needle,
                         bool ignoreCase = false) {
  return FindText(haystack, needle, 0, ignoreCase) != std::string_view::npos;
}

// Calls fn(piece) for every piece of `text` cut at each `delimiter`: the texts in front of each
// occurrence, then the text behind the last one when it is not empty. Adjacent delimiters give an
// empty piece; an empty text gives none. An empty delimiter gives the whole text as one piece.
template <typename Fn>
void ForEachPiece(std::string_view text, std::string_view delimiter, Fn&& fn) {
  if (text.empty()) return;
  if (delimiter.empty()) {
    fn(text);
    return;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t hit = text.find(delimiter, start);
    if (hit == std::string_view::npos) break;
    fn(text.substr(start, hit - start));
    start = hit + delimiter.size();
  }
  if (start < text.size()) fn(text.substr(start));
}

// The pieces of ForEachPiece as views into `text` (valid while `text` lives), or as copies.
std::vector<std::string_view> SplitViews(std::string_view text, std::string_view delimiter);
std::vector<Text> Split(std::string_view text, std::string_view delimiter);

// Every occurrence of `from` replaced by `to`, scanning from the first byte; matches do not
// overlap.
Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Leading and trailing spaces (byte 20) removed.
std::string_view TrimSpaces(std::string_view text);

// ASCII letters a-z upper-cased or A-Z lower-cased; every other byte unchanged.
Text AsciiUpper(std::string_view text);
Text AsciiLower(std::string_view text);

// The bytes between the first occurrence of `leftMarker` at or after `startPosition` (1-based;
// 0 and below mean the first byte) and the next occurrence of `rightMarker` after it. "#引号" in a
// marker stands for a double quote. Empty when a marker is missing, and when either marker is
// empty. With ignoreCase, both searches treat ASCII letters alike.
Text TextBetween(std::string_view sourceText, std::string_view leftMarker,
                 std::string_view rightMarker, int startPosition = 0, bool ignoreCase = false);

// The bytes of `sourceText` in front of the first occurrence of `marker` at or after
// `startPosition` (1-based; below 1 means 1), bytes before the start position included. Empty when
// the marker is not found or is empty.
Text TextBefore(std::string_view sourceText, std::string_view marker, int startPosition = 1,
                bool ignoreCase = false);

}  // namespace vendrel
