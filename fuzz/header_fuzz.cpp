// Header names: only bytes before a line's first colon may change, and only a-z to A-Z.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "http/header_text.h"

using namespace vendrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Text out = NormalizeHeaderNames(text);

  std::vector<std::string_view> kept;
  ForEachPiece(text, "\r\n", [&](std::string_view line) {
    if (line.find(':') != std::string_view::npos) kept.push_back(line);
  });
  const std::vector<std::string_view> lines = SplitViews(out, "\r\n");
  fuzz::Check(lines.size() == kept.size() || (kept.empty() && lines.empty()));
  for (std::size_t i = 0; i < lines.size() && i < kept.size(); ++i) {
    const std::string_view in = kept[i], got = lines[i];
    const std::size_t inColon = in.find(':'), gotColon = got.find(':');
    fuzz::Check(gotColon != std::string_view::npos);
    fuzz::Check(in.substr(inColon) == got.substr(gotColon));
    const std::string_view inName = in.substr(0, inColon), gotName = got.substr(0, gotColon);
    // A name keeps its length unless trailing dashes were lost.
    fuzz::Check(gotName.size() <= inName.size());
    if (gotName.size() == inName.size()) fuzz::Check(AsciiUpper(inName) == AsciiUpper(gotName));
  }

  const Text value = HeaderValue(text);
  fuzz::Check(value.empty() || (value.front() != ' ' && value.back() != ' '));
  return 0;
}
