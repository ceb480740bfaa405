// TextBetween, TextBefore and the split rule: results are the bytes the markers say, nothing else.
#include "fuzz/fuzz_input.h"
#include "text/codepage.h"
#include "text/text.h"

using namespace vendrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Fields f(data, size);
  const std::string_view source = f.Next(), left = f.Next(), right = f.Next();
  const int start = size > 0 ? static_cast<int>(data[0] % 8) - 2 : 0;
  const bool ignoreCase = size > 1 && (data[1] & 1);

  const Text between = TextBetween(source, left, right, start, ignoreCase);
  if (!between.empty()) {
    const Text l = ReplaceAll(left, kQuotePlaceholder, "\"");
    const Text r = ReplaceAll(right, kQuotePlaceholder, "\"");
    const std::size_t p = FindText(source, l, start <= 1 ? 0 : start - 1, ignoreCase);
    fuzz::Check(p != std::string_view::npos);
    fuzz::Check(source.substr(p + l.size(), between.size()) == between);
    fuzz::Check(FindText(source, r, p + l.size(), ignoreCase) == p + l.size() + between.size());
  }

  const Text before = TextBefore(source, left, start, ignoreCase);
  fuzz::Check(source.substr(0, before.size()) == before);
  if (!before.empty()) {
    fuzz::Check(FindText(source, left, before.size(), ignoreCase) == before.size());
  }

  // Joining the pieces again gives the source, less one delimiter at its end.
  Text joined;
  bool first = true;
  ForEachPiece(source, right, [&](std::string_view piece) {
    if (!first) joined.append(right);
    first = false;
    joined.append(piece);
  });
  if (!right.empty() && joined.size() != source.size()) joined.append(right);
  fuzz::Check(right.empty() || joined == source);

  // The code-page conversions take any bytes.
  const std::string utf8 = GbkToUtf8(source);
  fuzz::Check(Utf8ToGbk(utf8).size() <= utf8.size() + 1 || utf8.empty());
  return 0;
}
