// The tag runs started and handed to tags/ (the read and the restore), the tags CSV export, and
// what the window asks of the tags read (the tooltips, the export's rows).
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/runs/run_host.h"
#include "core/storage/os_file.h"
#include "core/tags/tag_read.h"
#include "core/tags/tag_restore.h"
#include "core/tags/tag_run.h"
#include "core/tags/tags_csv.h"
#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/texts/tag_texts.h"
#include "core/workflows/workflows.h"

namespace vendrel {

void Workflows::StartTagRun(RunKind kind, EditBox account) {
  if (runs_.Current() == kind) return StopRun();
  if (runs_.Running()) return;
  if (window_.RowCount() < 1) {
    window_.ShowMessage(GbkMessageText(kMessageNoOpenIds));
    return;
  }
  if (kind == RunKind::ReadTags && window_.EditText(account).empty()) {
    window_.ShowMessage(GbkMessageText(kMessageEnterOriginalToken));
    return;
  }
  if (kind == RunKind::RestoreTags && TagsRead() == 0) {
    window_.ShowMessage(GbkMessageText(kMessageNoTagsRead));
    return;
  }
  if (kind == RunKind::RestoreTags && window_.NewOpenIdCount() == 0) {
    window_.ShowMessage(GbkMessageText(kMessageNoNewOpenIds));
    return;
  }
  runs_.Start(kind, [this, kind](RunContext& run) {
    const TagRunInputs inputs{config_, tokens_, tags_, tagsMutex_, work_.get()};
    const TagRunResult said =
        kind == RunKind::ReadTags ? ReadTags(run, inputs) : RestoreTags(run, inputs);
    // Said in a box only once the run has ended: nothing modal appears while a run goes on.
    if (said) {
      run.Window().RequestAttention();
      run.Window().ShowRunResult(GbkMessageText(*said));
    }
  });
}

void Workflows::ReadTagsAndRemarks() {
  StartTagRun(RunKind::ReadTags, EditBox::OriginalToken);
}

void Workflows::RestoreTagsAndRemarks() {
  StartTagRun(RunKind::RestoreTags, EditBox::NewToken);
}

void Workflows::ExportTagsAndRemarks() {
  if (window_.RowCount() < 1) {
    window_.ShowMessage(GbkMessageText(kMessageNothingToExport));
    return;
  }
  // The message box runs its own loop, which may ask for a row's tags: no lock held meanwhile.
  if (TagsRead() == 0) {
    window_.ShowMessage(GbkMessageText(kMessageNoTagsRead));
    return;
  }
  const auto chosen = window_.AskSaveFileName();
  if (!chosen) return;
  // Always CSV: the tags and remarks have no place in the list file.
  const std::filesystem::path path = ExportTarget(SaveChoice(chosen->path, SaveFileType::Csv));
  const std::string file = PathText(path);
  const Text content =
      ComposeTagsCsvFile(window_, [this](std::string_view original, const TagCsvFields& fields) {
        VisitTags(original, fields);
      });
  if (WriteWholeFile(path, content) != FileResult::Ok) {
    window_.ShowStatus(GbkMessageText(ExportFailedText(file)), StatusTone::Error);
    return;
  }
  window_.ShowStatus(GbkMessageText(ExportDoneText(window_.RowCount(), file)));
}

std::size_t Workflows::TagsRead() const {
  const std::lock_guard lock(tagsMutex_);
  return tags_.Size();
}

bool Workflows::WithTags(std::string_view originalOpenId,
                         const std::function<void(const TagFields& fields)>& take) const {
  const std::lock_guard lock(tagsMutex_);
  const auto place = tags_.Find(originalOpenId);
  TagFields fields;
  fields.blacklisted = tags_.Blacklisted(originalOpenId);
  if (!place && !fields.blacklisted) return false;
  if (place) {
    const TagStore::Follower follower = tags_.At(*place);
    fields.tags.reserve(follower.tags.size());
    for (const TagStore::TagIndex tag : follower.tags) fields.tags.push_back(tags_.TagName(tag));
    fields.remark = follower.remark;
    fields.unionId = follower.unionId;
    fields.following = follower.following;
  }
  take(fields);
  return true;
}

void Workflows::VisitTags(std::string_view originalOpenId,
                          const std::function<void(const TagFields& fields)>& visit) const {
  WithTags(originalOpenId, visit);
}

std::string Workflows::TagTip(std::string_view originalOpenId) const {
  std::string tip;
  WithTags(originalOpenId, [&](const TagFields& fields) { tip = TagTipText(fields); });
  return tip;
}

}  // namespace vendrel
