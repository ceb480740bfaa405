#include <new>

#include "app/file_io.h"
#include "app/list_file.h"
#include "app/messages.h"
#include "app/workflows.h"
#include "text/codepage.h"

namespace vendrel {
namespace {

// Far beyond any follower list (about 35 million OPENIDs); a bigger drop is refused as unreadable
// rather than exhausting memory.
constexpr std::uintmax_t kMaxListFileBytes = std::uintmax_t{1} << 30;

// A list of real OPENIDs under the byte limit has about 35 million lines; a file of mostly empty
// lines could have far more rows than memory holds, so it is refused like an unreadable file.
constexpr std::size_t kMaxListRows = 40'000'000;

}  // namespace

void Workflows::ExportOriginalOpenIds() {
  ExportList(ListFileLayout::OriginalOpenIds);
}

void Workflows::ExportAllData() {
  ExportList(ListFileLayout::AllData);
}

void Workflows::ExportList(ListFileLayout layout) {
  if (window_.RowCount() < 1) {
    window_.ShowMessage(MessageText(kMessageNothingToExport));
    return;
  }
  const auto chosen = window_.AskSaveFileName();
  if (!chosen) return;
  state_.exportPath = *chosen;
  state_.exportPath += ".txt";
  WriteListFile(layout);
}

void Workflows::WriteListFile(ListFileLayout layout) {
  // Neither success nor failure is shown; a failed write leaves the old file whole.
  (void)WriteWholeFile(state_.exportPath, ComposeListFile(window_, layout));
}

void Workflows::OnFileDropped(const std::filesystem::path& path) {
  state_.droppedFilePath = path;
  ImportListFile();
}

void Workflows::ImportListFile() {
  window_.DeleteAllRows();
  try {
    Text content;
    if (ReadWholeFile(state_.droppedFilePath, content, kMaxListFileBytes) != FileResult::Ok) return;
    std::size_t rows = 0;
    ForEachPiece(content, kListFileLineEnd, [&](std::string_view) { ++rows; });
    if (rows > kMaxListRows) return;
    const std::vector<std::string_view> lines = ParseListFile(content);
    window_.ReplaceRowViews(lines);
  } catch (const std::bad_alloc&) {
    // Out of memory for this file: the list stays empty, as for any file that cannot be read.
    window_.DeleteAllRows();
  }
}

}  // namespace vendrel
