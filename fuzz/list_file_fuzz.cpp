// A dropped list file: its rows are the lines cut at CR LF, each a stretch of the file's own
// bytes, so no byte is invented or lost; the list they fill exports the same bytes again.
#include <string>
#include <vector>

#include "core/list/txt_format.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/fake_window.h"

using namespace vendrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view crlf = kListFileLineEnd;
  const std::vector<std::string_view> rows = ParseListFile(bytes);

  // Rows tile the file: each starts where the previous one's CR LF ends, none holds a CR LF, and
  // only one CR LF at the very end is left over.
  fuzz::Check(bytes.empty() == rows.empty());
  const char* at = bytes.data();
  for (const std::string_view row : rows) {
    fuzz::Check(row.data() == at);
    fuzz::Check(row.find(crlf) == std::string_view::npos);
    at += row.size();
    const std::string_view rest(at, static_cast<std::size_t>(bytes.data() + bytes.size() - at));
    fuzz::Check(rest.empty() || rest.starts_with(crlf));
    at += rest.empty() ? 0 : crlf.size();
  }
  fuzz::Check(at == bytes.data() + bytes.size());

  // Into the list and out again: the file, with its last line ended.
  testing::FakeWindow window;
  window.ReplaceRowViews(rows);
  fuzz::Check(window.rows.size() == rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    fuzz::Check(window.rows[i][ColumnId] == std::to_string(i + 1));
    fuzz::Check(window.rows[i][ColumnOriginalOpenId] == rows[i]);
  }
  const Text exported = ComposeListFile(window, ListFileLayout::OriginalOpenIds);
  const bool ended = bytes.empty() || bytes.ends_with(crlf);
  fuzz::Check(exported == (ended ? Text(bytes) : Text(bytes) + Text(crlf)));
  fuzz::Check(ParseListFile(exported) == rows);
  return 0;
}
