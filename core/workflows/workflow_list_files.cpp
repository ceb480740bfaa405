#include <new>

#include "core/apply/sql_script.h"
#include "core/list/csv_format.h"
#include "core/list/txt_format.h"
#include "core/storage/os_file.h"
#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/workflows/workflows.h"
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
    window_.ShowMessage(GbkMessageText(kMessageNothingToExport));
    return;
  }
  const auto chosen = layout == ListFileLayout::AllData ? window_.AskSaveAllDataFileName()
                                                        : window_.AskSaveFileName();
  if (!chosen) return;
  state_.exportPath = ExportTarget(*chosen);
  state_.exportType = chosen->type;
  WriteListFile(layout);
}

void Workflows::WriteListFile(ListFileLayout layout) {
  // No message box either way; the status line tells. A failed write leaves the old file whole.
  const std::string file = PathText(state_.exportPath);
  // The rows as they were when the content was read: a run may write more while the file is
  // written, and those are not in it.
  std::uint64_t changeCount = 0;
  Text content;
  switch (state_.exportType) {
    case SaveFileType::Csv:
      content = ComposeCsvFile(window_, layout, &changeCount);
      break;
    case SaveFileType::Sql:
      // The mapping of all data; the OPENIDs alone make no script.
      content = ComposeSqlScript(OpenIdMapping::FromRows([&](const OpenIdMapping::RowVisit& visit) {
        changeCount = window_.VisitRowsCounted(visit);
      }));
      break;
    case SaveFileType::Txt:
      content = ComposeListFile(window_, layout, &changeCount);
      break;
  }
  if (WriteWholeFile(state_.exportPath, content) != FileResult::Ok) {
    window_.ShowStatus(GbkMessageText(ExportFailedText(file)), StatusTone::Error);
    return;
  }
  if (layout == ListFileLayout::AllData) window_.MarkAllDataExported(changeCount);
  window_.ShowStatus(GbkMessageText(ExportDoneText(window_.RowCount(), file)));
}

void Workflows::OnFileDropped(const std::filesystem::path& path) {
  // A run writes into the rows the file would replace.
  if (runs_.Running()) {
    window_.ShowStatus(GbkMessageText(kDropDuringRun), StatusTone::Error);
    return;
  }
  state_.droppedFilePath = path;
  ImportListFile();
}

void Workflows::ImportListFile() {
  const long long replaced = window_.NewOpenIdCount();
  const bool unexported = window_.HasUnexportedNewOpenIds();
  const std::string file = PathText(state_.droppedFilePath);
  // An unreadable file leaves the list empty. A readable one replaces the rows in one step, so a
  // list of similar size is written into the buffers of the one it replaces.
  const auto unreadable = [&] {
    window_.DeleteAllRows();
    window_.ShowStatus(GbkMessageText(ImportFailedText(file)), StatusTone::Error);
  };
  try {
    Text content;
    if (ReadWholeFile(state_.droppedFilePath, content, kMaxListFileBytes) != FileResult::Ok) {
      return unreadable();
    }
    // Every line but the last ends in CR LF, so a file under twice the limit in bytes needs no
    // count: that pass would cost as much as the split.
    if (content.size() / kListFileLineEnd.size() >= kMaxListRows) {
      std::size_t rows = 0;
      ForEachPiece(content, kListFileLineEnd, [&](std::string_view) { ++rows; });
      if (rows > kMaxListRows) return unreadable();
    }
    const std::vector<std::string_view> lines = ParseListFile(content);
    window_.ReplaceRowViews(lines);
    window_.ShowStatus(GbkMessageText(
        ImportDoneText(static_cast<long long>(lines.size()), file, replaced, unexported)));
  } catch (const std::bad_alloc&) {
    // Out of memory for this file: the list stays empty, as for any file that cannot be read.
    unreadable();
  }
}

}  // namespace vendrel
