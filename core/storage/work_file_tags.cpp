#include "core/storage/work_file.h"

#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/storage/os_file.h"
#include "core/storage/record_bytes.h"
#include "core/storage/record_format.h"
#include "core/storage/tags_log.h"
#include "core/storage/work_file_internal.h"

namespace vendrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

}  // namespace

bool WorkFile::MendTags() {
  if (!options_.tags) return false;
  const fs::path path = TagsPath();
  const fs::path fresh = Sibling(path, kCompactSuffix);
  tags_.reset();
  std::unique_ptr<Output> output = Output::Open(fresh, Output::Mode::Create);
  bool ok = output != nullptr;
  if (ok) {
    RecordWriter out([&](std::string_view piece) { return output->Write(piece); }, kTagMagic);
    std::string batch;
    std::size_t count = 0;
    RecordType type = kFollowerTags;
    const auto record = [&] {
      if (count == 0) return;
      std::string& payload = out.Begin(type);
      PutVarint(payload, count);
      payload.append(batch);
      out.End();
      batch.clear();
      count = 0;
    };
    options_.tags([&](const FollowerTags& follower) {
      PutFollowerTags(batch, follower);
      if (++count == 100) record();
    });
    record();
    if (options_.blacklist) {
      options_.blacklist([&](const BlacklistPage& page) {
        PutBlacklistPage(out.Begin(kBlacklist), page);
        out.End();
      });
    }
    // After the followers and the blacklist they mark.
    if (options_.given) {
      type = kGiven;
      options_.given([&](const GivenMarks& marks) {
        PutGivenMarks(batch, marks);
        if (++count == 100) record();
      });
      record();
    }
    ok = out.Finish() && output->Sync() && output->Close();
  }
  output.reset();
  std::error_code error;
  // A file that was not read whole at start (or could not be opened) may hold what memory does
  // not: it is kept aside rather than replaced.
  if (ok && !tagsChecked_ && fs::exists(path, error)) {
    ok = !MoveWorkFileAside(path, "unwritable").empty();
  }
  ok = ok && RenameFile(fresh, path);
  if (ok) {
    SyncFolder(folder_);
    tags_ = Output::Open(path, Output::Mode::Append);
    ok = tags_ != nullptr;
  }
  if (!ok) {
    fs::remove(fresh, error);
    return false;
  }
  tagsChecked_ = true;
  tagsRefused_ = false;
  tagsUnsaved_ = false;
  return true;
}

fs::path WorkFile::TagsPath() const {
  return Child(folder_, kTagsName);
}

bool WorkFile::AppendTags(std::span<const FollowerTags> followers) {
  if (followers.empty()) return true;
  std::string record;
  const std::size_t at = OpenRecordAt(record, kFollowerTags);
  PutVarint(record, followers.size());
  for (const FollowerTags& follower : followers) PutFollowerTags(record, follower);
  CloseRecordAt(record, at);
  {
    const std::lock_guard file(fileMutex_);
    for (const FollowerTags& follower : followers) tagged_.push_back(FollowerHash(follower.openId));
    taggedUnsorted_ = true;
  }
  return AppendTagRecord(record);
}

bool WorkFile::AppendGiven(std::span<const GivenMarks> marks) {
  if (marks.empty()) return true;
  std::string record;
  const std::size_t at = OpenRecordAt(record, kGiven);
  PutVarint(record, marks.size());
  for (const GivenMarks& mark : marks) PutGivenMarks(record, mark);
  CloseRecordAt(record, at);
  return AppendTagRecord(record);
}

bool WorkFile::AppendBlacklist(const BlacklistPage& page) {
  std::string record;
  const std::size_t at = OpenRecordAt(record, kBlacklist);
  PutBlacklistPage(record, page);
  CloseRecordAt(record, at);
  return AppendTagRecord(record);
}

bool WorkFile::AppendTagRecord(std::string& record) {
  SealRecords(record);
  {
    const std::lock_guard file(fileMutex_);
    // Tags that failed are in memory until Mend writes them all.
    if (tagsUnsaved_) return false;
    if (!OpenTags()) {
      TagsFailed(WorkFileProblem::CannotCreate);
      return false;
    }
    if (!tags_->Write(record)) {
      TagsFailed(WorkFileProblem::CannotWrite);
      return false;
    }
  }
  {
    const std::lock_guard lock(bufferMutex_);
    tagsUnsynced_ = true;
  }
  wake_.notify_one();
  return true;
}

TagFileStats WorkFile::RestoreTags(const std::function<void(const FollowerTags&)>& take,
                                   fs::path* movedTo,
                                   const std::function<void(const BlacklistPage&)>& blacklist,
                                   const std::function<void(const GivenMarks&)>& given) {
  const std::lock_guard file(fileMutex_);
  return RestoreTagsLocked(take, movedTo, blacklist, given);
}

TagFileStats WorkFile::RestoreTagsLocked(const std::function<void(const FollowerTags&)>& take,
                                         fs::path* movedTo,
                                         const std::function<void(const BlacklistPage&)>& blacklist,
                                         const std::function<void(const GivenMarks&)>& given) {
  TagFileStats stats;
  tags_.reset();
  tagsChecked_ = false;
  tagsRefused_ = false;
  // Read also where the folder is not this writer's (another Vendrel's, one without locks or
  // rights), as the tags can be read from the platform only before the migration; but then left
  // as it is.
  const fs::path path = TagsPath();
  std::error_code error;
  if (!fs::exists(path, error)) {
    tagsChecked_ = !error && lock_ != nullptr;
    return stats;
  }
  Text content;
  FileResult result = FileResult::Ok;
  for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(kReadRetryDelay * (attempt - 1));
    result = ReadWholeFile(path, content, kMaxTagFileBytes);
    if (result == FileResult::Ok || result == FileResult::TooLarge ||
        result == FileResult::NotRegularFile) {
      break;
    }
  }
  if (result == FileResult::CannotOpen || result == FileResult::CannotRead) {
    // A read error, also when asked again: left where it is, and nothing written after it.
    stats.outcome = WorkFileOutcome::ReadError;
    return stats;
  }
  if (result != FileResult::Ok) {
    stats.outcome = WorkFileOutcome::NotAWorkFile;
  } else {
    stats = ReadTagFile(
        content,
        [&](const FollowerTags& follower) {
          tagged_.push_back(FollowerHash(follower.openId));
          take(follower);
        },
        blacklist, given);
    taggedUnsorted_ = true;
  }
  if (!lock_) return stats;
  if (problem_.load() != WorkFileProblem::None) return stats;  // read, left as it is
  // A torn end is cut off below; anything else is kept aside, never deleted.
  if (stats.outcome != WorkFileOutcome::Complete && stats.outcome != WorkFileOutcome::CutShort) {
    const bool readable = stats.outcome == WorkFileOutcome::Damaged;
    const fs::path aside = MoveWorkFileAside(path, readable ? "damaged" : "unreadable");
    if (aside.empty()) return stats;  // left where it is, and not written to
    if (movedTo != nullptr) *movedTo = aside;
    if (readable) {
      tags_ = Output::Open(path, Output::Mode::Create);
      if (!tags_ || !tags_->Write(ReadableBytes(content, stats.readable, true)) || !tags_->Sync()) {
        tags_.reset();
        return stats;
      }
      SyncFolder(folder_);
    }
    tagsChecked_ = true;
    return stats;
  }
  if (stats.goodBytes < kHeaderBytes) {
    // Cut inside its header: it holds nothing, and a new one is made when needed.
    fs::remove(path, error);
    tagsChecked_ = !fs::exists(path, error);
    return stats;
  }
  tags_ = Output::Open(path, Output::Mode::Append);
  if (!tags_ || (stats.lostBytes > 0 && !tags_->Truncate(stats.goodBytes))) {
    tags_.reset();
    return stats;
  }
  tagsChecked_ = true;
  return stats;
}

bool WorkFile::OpenTags() {
  if (tags_) return true;
  if (tagsRefused_ || !lock_ || problem_.load() != WorkFileProblem::None) return false;
  if (!tagsChecked_) {
    // Appends go only after records that read back.
    RestoreTagsLocked([](const FollowerTags&) {}, nullptr, {}, {});
    if (tags_) return true;
    if (!tagsChecked_) {
      tagsRefused_ = true;  // it would only read and refuse the same way again
      return false;
    }
  }
  const fs::path path = TagsPath();
  std::error_code error;
  if (fs::exists(path, error)) {
    tags_ = Output::Open(path, Output::Mode::Append);
  } else {
    tags_ = Output::Open(path, Output::Mode::Create);
    if (tags_ && !tags_->Write(Header(kTagMagic))) tags_.reset();
    if (tags_) SyncFolder(folder_);
  }
  return tags_ != nullptr;
}

}  // namespace vendrel
