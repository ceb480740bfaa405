// The list on disk: the work file kept as the list changes, the list back at start, the earlier
// lists, and the end of a session.
#include <chrono>
#include <filesystem>
#include <mutex>

#include "core/model/messages.h"
#include "core/model/status_text.h"
#include "core/workflows.h"

namespace vendrel {

void Workflows::StartKeepingList() {
  WorkFile::Options options;
  options.folder = config_.workFolder;
  options.list = [this](const WorkFile::RowVisit& visit) { window_.VisitRows(visit); };
  // At most the last second may be lost: the reply's way into the list and the flush itself
  // take part of it, so the writer flushes twice as often.
  options.flushInterval = std::chrono::milliseconds(500);
  const std::string folder = PathText(config_.workFolder);
  // Any thread may find the problem; the window says it once.
  options.onProblem = [this, folder](WorkFileProblem problem) {
    window_.PostToWindow([this, problem, folder] { ShowListTexts(NotKeptTexts(problem, folder)); });
  };
  work_ = std::make_unique<WorkFile>(std::move(options));
  window_.KeepListIn(work_.get());
}

void Workflows::ShowListTexts(const StatusTexts& texts) {
  if (texts.text.empty()) return;
  window_.ShowStatusWithDetail(MessageText(texts.text), MessageText(texts.detail),
                               texts.error ? StatusTone::Error : StatusTone::Normal);
}

void Workflows::RestoreLastList() {
  if (!work_) return;
  const RestoredList restored =
      window_.ReadListInto([this](WorkListSink& list) { return work_->Restore(list); });
  StatusTexts texts = RestoredListTexts(restored, std::chrono::system_clock::now());
  // The tags and remarks read before, whichever list they were read for.
  std::filesystem::path tagsMovedTo;
  long long followers = 0;
  long long notKept = 0;  // past the tag table's room: read again by the next tag read
  std::unique_lock lock(tagsMutex_);
  const TagFileStats tags = work_->RestoreTags(
      [&](const FollowerTags& follower) { notKept += !tags_.Put(follower); }, &tagsMovedTo,
      [this](const BlacklistPage& page) { tags_.PutBlacklist(page); });
  followers = static_cast<long long>(tags_.Size());
  lock.unlock();
  AddRestoredTagsTexts(texts, tags, followers, tagsMovedTo);
  if (notKept > 0) {
    texts.text += "，" + GroupedNumber(notKept) + "位粉丝的标签放不下（标签名超过32,767个）";
    texts.error = true;
  }
  ShowListTexts(texts);
}

std::vector<EarlierList> Workflows::EarlierLists() const {
  return work_ ? work_->EarlierLists() : std::vector<EarlierList>{};
}

void Workflows::OpenEarlierList(const EarlierList& list) {
  if (!work_ || runs_.Running()) return;
  const long long keptRows = window_.RowCount();
  // One that cannot be read leaves the list as it is.
  RestoredList opened;
  const auto readable = [&] { return list.readable && std::filesystem::exists(list.file); };
  if (readable()) {
    opened =
        window_.ReadListInto([&](WorkListSink& rows) { return work_->OpenEarlier(list, rows); });
  } else {
    opened.outcome = RestoredList::Outcome::Unreadable;
  }
  ShowListTexts(OpenedEarlierListTexts(opened, keptRows, std::chrono::system_clock::now()));
}

bool Workflows::DeleteEarlierList(const EarlierList& list) {
  return work_ && work_->DeleteEarlier(list);
}

void Workflows::FlushList() {
  if (work_) work_->Flush();
}

void Workflows::EndSession() {
  runs_.StopAndWait();
  FlushList();
}

}  // namespace vendrel
