#include "core/storage/work_file.h"

#include <mutex>
#include <string>
#include <system_error>

#include "core/storage/os_file.h"
#include "core/storage/record_bytes.h"
#include "core/storage/record_format.h"
#include "core/storage/work_file_internal.h"

namespace vendrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

}  // namespace

bool WorkFile::KeepPendingList() {
  const fs::path next = Sibling(CurrentPath(), kNextSuffix);
  std::error_code error;
  if (!fs::exists(next, error)) return !error;
  const fs::path earlier = Child(folder_, kEarlierFolder);
  const fs::path target = FreeName(earlier, TimeName(Now()));
  if (target.empty() || !RenameFile(next, target)) return false;
  SyncFolder(earlier);
  SyncFolder(folder_);
  return true;
}

bool WorkFile::RetireCurrent() {
  const fs::path current = CurrentPath();
  std::error_code error;
  const bool onDisk = fs::exists(current, error);
  // A copy that lacks what came after a failed write is kept aside, never passed off as a whole
  // earlier list.
  if (listUnsaved_ && currentHolds_ != Held::Previous) {
    if (currentHolds_ == Held::This) {
      const std::lock_guard lock(bufferMutex_);
      keeping_ = false;  // the list leaves: what takes its place is kept anew
    }
    return !onDisk || !MoveWorkFileAside(current, "incomplete").empty();
  }
  Clock::time_point created = Now();
  long long rows = 0;
  if (output_) {
    created = created_;
    std::string summary;
    {
      const std::lock_guard lock(bufferMutex_);
      rows = rows_;
      const std::size_t at = OpenRecordAt(summary, kSummary);
      PutU64(summary, static_cast<std::uint64_t>(ToMs(created_)));
      PutU64(summary, static_cast<std::uint64_t>(ToMs(Now())));
      PutU64(summary, static_cast<std::uint64_t>(rows_));
      PutU64(summary, static_cast<std::uint64_t>(newOpenIdCount_));
      const bool unexported = newSinceExport_ && newOpenIdCount_ > 0;
      summary.push_back(
          static_cast<char>((unexported ? 1 : 0) | (everExported_ && !unexported ? 2 : 0)));
      CloseRecordAt(summary, at);
      keeping_ = false;
      rows_ = 0;
    }
    SealRecords(summary);
    // Without its summary the list is still whole: the listing then reads all of it.
    if (rows > 0 && output_->Write(summary)) output_->Sync();
    output_.reset();
    if (rows == 0) {
      // A list without rows is not worth keeping.
      fs::remove(current, error);
      return true;
    }
  } else if (!onDisk) {
    return true;
  }
  const fs::path earlier = Child(folder_, kEarlierFolder);
  const fs::path target = FreeName(earlier, TimeName(created));
  if (target.empty() || !RenameFile(current, target)) return false;
  SyncFolder(earlier);
  SyncFolder(folder_);
  return true;
}

bool WorkFile::StartList(std::span<const std::string_view> originalOpenIds) {
  const Clock::time_point created = Now();
  const std::lock_guard file(fileMutex_);
  if (!PrepareFolder()) return false;
  Drain(true);  // the old list's last new OPENIDs go into its own file
  // The new list is written whole beside the old one before either moves: stopped at any moment,
  // the folder holds the old list as current or the whole new one (see TakePendingList).
  const fs::path current = CurrentPath();
  const fs::path next = Sibling(current, kNextSuffix);
  const fs::path part = Sibling(current, kPartSuffix);
  const auto rows = static_cast<long long>(originalOpenIds.size());
  std::uint64_t bytes = 0;
  const auto visit = [&](const RowVisit& row) {
    for (const std::string_view original : originalOpenIds) row(original, {});
  };
  // The new list is the one kept from here, on the disk or, should it not get there, in memory
  // for Mend.
  const auto take = [&] {
    created_ = created;
    unsynced_ = false;
    const std::lock_guard lock(bufferMutex_);
    keeping_ = true;
    mending_ = false;
    rows_ = rows;
    hasNewOpenId_.assign(originalOpenIds.size(), false);
    newOpenIdCount_ = 0;
    newSinceExport_ = false;
    everExported_ = false;
    compactBytes_ = bytes;
    appendedBytes_ = bytes;
    buffer_.clear();
    openRecord_ = std::string::npos;
  };
  const auto failed = [&](WorkFileProblem problem) {
    std::error_code error;
    fs::remove(part, error);
    // The file in the current one's place is still the list before, whole unless its own writes
    // had failed; a whole new one beside it takes its place at the next start.
    if (currentHolds_ == Held::This) {
      currentHolds_ = listUnsaved_ ? Held::PreviousStale : Held::Previous;
    }
    output_.reset();
    take();
    Fail(problem);
    return false;
  };
  if (!WriteCompact(part, created, rows, visit, false, bytes))
    return failed(WorkFileProblem::CannotWrite);
  // A new list an earlier call could not put in place is kept, never renamed over.
  if (!KeepPendingList() || !RenameFile(part, next) || !RetireCurrent() ||
      !RenameFile(next, current)) {
    return failed(WorkFileProblem::CannotMove);
  }
  SyncFolder(folder_);
  currentHolds_ = Held::This;
  output_ = Output::Open(current, Output::Mode::Append);
  if (!output_) return failed(WorkFileProblem::CannotCreate);
  take();
  listUnsaved_ = false;
  Settle();
  PruneEarlier();
  return true;
}

}  // namespace vendrel
