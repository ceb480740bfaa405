// The list on disk: the work file kept as the list changes, the list back at start, the earlier
// lists, and the end of a session.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/texts/workflow_texts.h"
#include "core/workflows/workflows.h"

namespace vendrel {

namespace {

// OPENIDs a Blacklist record holds when the whole blacklist is written out again.
constexpr std::size_t kBlacklistPageOnDisk = 10000;

}  // namespace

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
    window_.PostToWindow([this, problem, folder] { ShowDiskState(problem, folder); });
  };
  // The tags as held in memory, for a write of all of them once the disk takes them again.
  options.tags = [this](const std::function<void(const FollowerTags&)>& take) {
    const std::lock_guard lock(tagsMutex_);
    FollowerTags follower;
    for (std::size_t place = 0; place < tags_.Size(); ++place) {
      const TagStore::Follower held = tags_.At(place);
      follower.openId = tags_.OpenIdAt(place);
      follower.following = held.following;
      follower.remark = held.remark;
      follower.unionId = held.unionId;
      follower.tags.clear();
      for (const TagStore::TagIndex tag : held.tags) {
        follower.tags.emplace_back(tags_.TagName(tag), tags_.KindOf(tag));
      }
      take(follower);
    }
  };
  options.blacklist = [this](const std::function<void(const BlacklistPage&)>& take) {
    const std::lock_guard lock(tagsMutex_);
    std::vector<std::string_view> page;
    page.reserve(std::min<std::size_t>(tags_.BlacklistSize(), kBlacklistPageOnDisk));
    tags_.VisitBlacklist([&](std::string_view openId, bool) {
      page.push_back(openId);
      if (page.size() == kBlacklistPageOnDisk) {
        take(BlacklistPage{page, false});
        page.clear();
      }
    });
    // The last page says whether the blacklist was read to its end, even when it holds none.
    if (!page.empty() || tags_.BlacklistWhole()) take(BlacklistPage{page, tags_.BlacklistWhole()});
  };
  options.given = [this](const std::function<void(const GivenMarks&)>& take) {
    const std::lock_guard lock(tagsMutex_);
    for (std::size_t place = 0; place < tags_.Size(); ++place) {
      const GivenMarks marks = tags_.GivenOf(tags_.OpenIdAt(place));
      if (!marks.Empty()) take(marks);
    }
    // Blacklisted followers whose tags were not read.
    tags_.VisitBlacklist([&](std::string_view openId, bool given) {
      if (given && !tags_.Find(openId)) take(tags_.GivenOf(openId));
    });
  };
  options.onRetry = [this] {
    window_.PostToWindow([this] {
      if (work_) work_->Mend();
    });
  };
  work_ = std::make_unique<WorkFile>(std::move(options));
  window_.KeepListIn(work_.get());
}

void Workflows::ShowDiskState(WorkFileProblem problem, const std::string& folder) {
  if (!work_) return;
  const bool list = work_->ListUnsaved();
  const bool tags = work_->TagsUnsaved();
  if (!list && !tags) {
    if (problem != WorkFileProblem::None && work_->Problem() != WorkFileProblem::None) {
      // A list that was never kept (no folder, another Vendrel's): said once, unless the list read
      // back at start says it already.
      if (problem != readOnlyShown_) ShowListTexts(NotKeptTexts(problem, folder));
    } else if (!unsavedWhat_.empty()) {
      // Mended.
      window_.SetStatusMark({}, {});
      const std::string saved = SavedAgainText(std::exchange(unsavedWhat_, {}));
      ShowListTexts({saved, saved, false});
    }
    return;
  }
  if (problem == WorkFileProblem::None) return;  // failed again since: that is said next
  unsavedWhat_ = UnsavedWhat(list, tags);
  StatusTexts texts = NotKeptTexts(problem, folder, unsavedWhat_);
  texts.detail += "\n" + std::string(kUnsavedRetrying);
  window_.SetStatusMark(GbkMessageText(kUnsavedMark), GbkMessageText(texts.detail));
  ShowListTexts(texts);
  // Nothing modal shows during a run: the box follows its end.
  if (runs_.Running()) {
    diskBoxDue_ = true;
  } else {
    window_.ShowMessage(GbkMessageText(UnsavedMessage(problem, list, tags)));
  }
}

void Workflows::ShowListTexts(const StatusTexts& texts) {
  if (texts.text.empty()) return;
  window_.ShowStatusWithDetail(GbkMessageText(texts.text), GbkMessageText(texts.detail),
                               texts.error ? StatusTone::Error : StatusTone::Normal);
}

void Workflows::RestoreLastList() {
  if (!work_) return;
  const RestoredList restored =
      window_.ReadListInto([this](WorkListSink& list) { return work_->Restore(list); });
  readOnlyShown_ = restored.readOnly;
  StatusTexts texts = RestoredListTexts(restored, std::chrono::system_clock::now());
  // The tags and remarks read before, whichever list they were read for.
  std::filesystem::path tagsMovedTo;
  long long followers = 0;
  long long notKept = 0;  // past the tag table's room: read again by the next tag read
  std::unique_lock lock(tagsMutex_);
  const TagFileStats tags = work_->RestoreTags(
      [&](const FollowerTags& follower) { notKept += !tags_.Put(follower); }, &tagsMovedTo,
      [this](const BlacklistPage& page) { tags_.PutBlacklist(page); },
      [this](const GivenMarks& marks) { tags_.PutGiven(marks); });
  followers = static_cast<long long>(tags_.Size());
  lock.unlock();
  AddRestoredTagsTexts(texts, tags, followers, tagsMovedTo);
  if (notKept > 0) {
    texts.text += TagsNotKeptNote(notKept);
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
  if (!work_) return;
  if (Unsaved()) work_->Mend();
  work_->Flush();
}

std::optional<std::string> Workflows::EndSession() {
  runs_.StopAndWait();
  // A fetch that ended as the session did: its list is queued for the window, which goes now.
  TakeFetchedList();
  FlushList();
  if (!Unsaved()) return std::nullopt;
  return UnsavedAtEndText(work_->Problem(), work_->ListUnsaved(), work_->TagsUnsaved());
}

std::optional<std::string> Workflows::CloseQuestion() const {
  if (Unsaved()) return UnsavedQuitQuestion(work_->ListUnsaved(), work_->TagsUnsaved());
  if (window_.HasUnexportedNewOpenIds()) return std::string(kQuitQuestion);
  return std::nullopt;
}

}  // namespace vendrel
