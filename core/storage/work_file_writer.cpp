/*
 * Collects records in memory and has one background thread put them on the disk. NewOpenId,
 * NewOpenIds and AllDataExported append to buffer_ under bufferMutex_ and wake Run, which lets a
 * flush interval pass and then has Drain swap the buffer out, seal, write and sync it. After a
 * failed write the row state goes on in memory, and Run asks the owner through onRetry until Mend
 * has written everything whole. Where both mutexes are needed, fileMutex_ is taken first.
 */
#include "core/storage/work_file.h"

#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/storage/os_file.h"
#include "core/storage/record_bytes.h"
#include "core/storage/record_format.h"
#include "core/storage/work_file_internal.h"

namespace vendrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

}  // namespace

WorkFile::WorkFile(Options options)
    : options_(std::move(options)),
      folder_(options_.folder.empty() ? DefaultWorkFolder() : options_.folder) {
  buffer_.reserve(1 << 20);
  spare_.reserve(1 << 20);
  {
    const std::lock_guard file(fileMutex_);
    PrepareFolder();
  }
  thread_ = std::thread([this] { Run(); });
}
WorkFile::~WorkFile() {
  {
    const std::lock_guard lock(bufferMutex_);
    // Set under the mutex, or Run could test stop_, miss the change and sleep through the notify.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  const std::lock_guard file(fileMutex_);
  // Run leaves without a last write when stopped, so what is still buffered goes out here, after
  // the join.
  Drain(true);
  output_.reset();
  tags_.reset();
}
Clock::time_point WorkFile::Now() const {
  return options_.clock ? options_.clock() : Clock::now();
}
std::uint64_t WorkFile::FileBytes() const {
  const std::lock_guard lock(bufferMutex_);
  return appendedBytes_;
}
std::uint64_t WorkFile::CompactBytes() const {
  const std::lock_guard lock(bufferMutex_);
  return compactBytes_;
}
// Call without bufferMutex_, which is taken here. Only a list being kept in a locked folder turns
// to mending; otherwise keeping_ goes false and later appends are dropped.
void WorkFile::Fail(WorkFileProblem problem) {
  bool mend = false;
  {
    const std::lock_guard lock(bufferMutex_);
    // A list being kept stays in memory, to be written whole once the disk takes it again: no
    // bytes wait for it meanwhile.
    mend = keeping_ && lock_ != nullptr;
    keeping_ = mend;
    mending_ = mend;
    listUnsaved_ = mend;
    buffer_.clear();
    openRecord_ = std::string::npos;
  }
  output_.reset();
  if (mend) {
    wake_.notify_all();  // the writer's thread starts asking for Mend
  } else {
    tags_.reset();
  }
  Announce(problem);
}
void WorkFile::TagsFailed(WorkFileProblem problem) {
  tags_.reset();
  {
    const std::lock_guard lock(bufferMutex_);
    tagsUnsaved_ = true;
    tagsUnsynced_ = false;
  }
  wake_.notify_all();
  Announce(problem);
}
void WorkFile::Announce(WorkFileProblem problem) {
  WorkFileProblem none = WorkFileProblem::None;
  // Only the change from None is announced: if the list fails and then the tags, the owner hears
  // of the first alone until Settle resets problem_. Drain gets here with fileMutex_ held, so
  // onProblem runs inside that lock.
  if (problem_.compare_exchange_strong(none, problem) && options_.onProblem) {
    options_.onProblem(problem);
  }
}
void WorkFile::Settle() {
  if (listUnsaved_ || tagsUnsaved_) return;
  const WorkFileProblem was = problem_.exchange(WorkFileProblem::None);
  if (was != WorkFileProblem::None && options_.onProblem) options_.onProblem(WorkFileProblem::None);
}
void WorkFile::CloseRecord() {
  if (openRecord_ == std::string::npos) return;
  CloseRecordAt(buffer_, openRecord_);
  openRecord_ = std::string::npos;
}
// Needs fileMutex_ held and bufferMutex_ free. False also when no list is open, even if the tags
// were synced.
bool WorkFile::Drain(bool sync) {
  bool tagsDue = false;
  {
    const std::lock_guard lock(bufferMutex_);
    CloseRecord();
    // The last Drain left spare_ empty, so appenders get an empty buffer back and wait for no
    // sealing or writing.
    buffer_.swap(spare_);
    if (sync) tagsDue = std::exchange(tagsUnsynced_, false);
  }
  bool ok = output_ != nullptr;
  if (ok && !spare_.empty()) {
    SealRecords(spare_);
    ok = output_->Write(spare_);
    unsynced_ = true;
  }
  spare_.clear();
  if (spare_.capacity() > kKeptBufferBytes) std::string().swap(spare_);
  // unsynced_ outlives a call: bytes written by an early Drain(false) are synced by the next
  // Drain(true), even if that one has nothing to write.
  if (ok && sync && unsynced_) {
    ok = output_->Sync();
    unsynced_ = !ok;
  }
  // The tags after the list: should they fail, the list's new OPENIDs are on the disk already.
  const bool tagsOk = !tagsDue || !tags_ || tags_->Sync();
  if (output_ && !ok) Fail(WorkFileProblem::CannotWrite);
  if (!tagsOk) TagsFailed(WorkFileProblem::CannotWrite);
  return ok && tagsOk;
}
void WorkFile::Run() {
  std::unique_lock lock(bufferMutex_);
  const auto unsaved = [&] { return options_.onRetry && (listUnsaved_ || tagsUnsaved_); };
  auto retryAt = std::chrono::steady_clock::now();
  while (!stop_) {
    const auto pending = [&] { return stop_ || !buffer_.empty() || tagsUnsynced_; };
    if (unsaved()) {
      // Until the disk takes them again, the owner writes the list and the tags whole every few
      // seconds, whatever else goes on.
      wake_.wait_until(lock, retryAt, pending);
      if (!stop_ && std::chrono::steady_clock::now() >= retryAt) {
        retryAt = std::chrono::steady_clock::now() + options_.retryInterval;
        // Mend takes both mutexes, so the owner must be called with this one free.
        lock.unlock();
        options_.onRetry();
        lock.lock();
        continue;
      }
    } else {
      wake_.wait(lock, [&] { return pending() || unsaved(); });
      retryAt = std::chrono::steady_clock::now() + options_.retryInterval;
      if (!pending()) continue;
    }
    // What arrives within the interval is on the disk at its end. A buffer that fills before then
    // is written early, without a flush of its own, so it need not grow.
    const auto deadline = std::chrono::steady_clock::now() + options_.flushInterval;
    bool due = false;
    while (!stop_ && !due) {
      // True only when the deadline passes with the buffer below kEarlyDrainBytes. A full buffer
      // gives false: it is written unsynced, and the loop waits for the same deadline again.
      due = !wake_.wait_until(lock, deadline,
                              [&] { return stop_ || buffer_.size() >= kEarlyDrainBytes; });
      if (stop_) break;
      lock.unlock();
      {
        const std::lock_guard file(fileMutex_);
        Drain(due);
      }
      lock.lock();
    }
  }
}
// Needs bufferMutex_ held. While mending no bytes are added and only the row state changes, since
// MendList takes the rows from options_.list. An empty text withdraws a row's new OPENID and is
// written like any other.
void WorkFile::AppendLocked(int row, std::string_view text) {
  if (!keeping_ || row < 0 || row >= rows_) return;
  if (!mending_) {
    const std::size_t before = buffer_.size();
    if (openRecord_ == std::string::npos || before - openRecord_ >= kRecordTarget) {
      CloseRecord();
      openRecord_ = OpenRecordAt(buffer_, kNewOpenIds);
      lastRow_ = -1;
    }
    char head[20];
    // Rows are stored as the distance from the row expected next. In a new record lastRow_ is -1,
    // so rows 5, 6, 4 give 5, 0, -3; Zigzag makes the negative one fit an unsigned varint.
    std::size_t n = EncodeVarint(head, Zigzag(row - lastRow_ - 1));
    n += EncodeVarint(head + n, text.size());
    buffer_.append(head, n);
    buffer_.append(text);
    lastRow_ = row;
    appendedBytes_ += buffer_.size() - before;
  }
  const auto index = static_cast<std::size_t>(row);
  if (!text.empty()) {
    newSinceExport_ = true;
    if (!hasNewOpenId_[index]) {
      hasNewOpenId_[index] = true;
      ++newOpenIdCount_;
      compactBytes_ += text.size() + 2;
    }
  } else if (hasNewOpenId_[index]) {
    hasNewOpenId_[index] = false;
    --newOpenIdCount_;
  }
}
void WorkFile::NewOpenId(int row, std::string_view newOpenId) {
  bool wake = false;
  {
    const std::lock_guard lock(bufferMutex_);
    const std::size_t before = buffer_.size();
    AppendLocked(row, newOpenId);
    // Run needs waking only at the first bytes, which start its interval, and on crossing
    // kEarlyDrainBytes.
    wake = (before == 0 && !buffer_.empty()) ||
           (before < kEarlyDrainBytes && buffer_.size() >= kEarlyDrainBytes);
  }
  if (wake) wake_.notify_one();
}
void WorkFile::NewOpenIds(std::span<const RowNewOpenId> rows) {
  bool wake = false;
  {
    const std::lock_guard lock(bufferMutex_);
    const std::size_t before = buffer_.size();
    for (const RowNewOpenId& row : rows) AppendLocked(row.row, row.text);
    wake = (before == 0 && !buffer_.empty()) ||
           (before < kEarlyDrainBytes && buffer_.size() >= kEarlyDrainBytes);
  }
  if (wake) wake_.notify_one();
}
void WorkFile::AllDataExported() {
  const std::int64_t now = ToMs(Now());
  bool wake = false;
  {
    const std::lock_guard lock(bufferMutex_);
    if (!keeping_) return;
    newSinceExport_ = false;
    everExported_ = true;
    if (mending_) return;  // Mend writes the mark with the list
    wake = buffer_.empty();
    // The mark is a record of its own; the next row then opens a new one.
    CloseRecord();
    const std::size_t before = buffer_.size();
    const std::size_t at = OpenRecordAt(buffer_, kExported);
    PutU64(buffer_, static_cast<std::uint64_t>(now));
    CloseRecordAt(buffer_, at);
    appendedBytes_ += buffer_.size() - before;
  }
  if (wake) wake_.notify_one();
}
bool WorkFile::Flush() {
  const std::lock_guard file(fileMutex_);
  return Drain(true);
}
bool WorkFile::Mend() {
  const std::lock_guard file(fileMutex_);
  if (!lock_) return false;
  // A part with nothing unsaved counts as done, and a failed list does not keep the tags from
  // being tried.
  const bool list = !listUnsaved_ || MendList();
  const bool tags = !tagsUnsaved_ || MendTags();
  Settle();
  return list && tags;
}
bool WorkFile::MendList() {
  if (!options_.list) return false;
  const fs::path current = CurrentPath();
  const fs::path next = Sibling(current, kNextSuffix);
  const fs::path part = Sibling(current, kPartSuffix);
  long long rows = 0;
  bool exported = false;
  {
    const std::lock_guard lock(bufferMutex_);
    rows = rows_;
    exported = everExported_ && !newSinceExport_;
    // Appends from here wait in the buffer and follow the whole list; any the list holds already
    // only write the same again.
    mending_ = false;
    buffer_.clear();
    openRecord_ = std::string::npos;
  }
  // As a new list takes its place: written whole beside the current file, which then moves on
  // (an earlier list still there into earlier/, a copy of this list replaced).
  std::uint64_t bytes = 0;
  std::error_code error;
  // The finished list is renamed to next before the current file is moved, so a failure on the way
  // still leaves a whole list under that name.
  bool ok =
      WriteCompact(part, created_, rows, options_.list, exported, bytes) && RenameFile(part, next);
  if (ok && currentHolds_ != Held::This) {
    ok = RetireCurrent();
    // Remembered at once: if the rename below fails, the next try must not retire again.
    if (ok) currentHolds_ = Held::This;
  }
  ok = ok && RenameFile(next, current);
  if (ok) {
    SyncFolder(folder_);
    output_ = Output::Open(current, Output::Mode::Append);
    ok = output_ != nullptr;
  }
  if (!ok) {
    fs::remove(part, error);
    const std::lock_guard lock(bufferMutex_);
    mending_ = true;
    // What was buffered is dropped, as the next try takes it from memory; listUnsaved_ is still
    // set, so Run keeps asking.
    buffer_.clear();
    openRecord_ = std::string::npos;
    return false;
  }
  unsynced_ = false;
  const std::lock_guard lock(bufferMutex_);
  listUnsaved_ = false;
  compactBytes_ = bytes;
  // Bytes appended during the writing are still to come: a list of 1000 with 40 waiting counts as
  // 1040.
  appendedBytes_ = bytes + buffer_.size();
  return true;
}

}  // namespace vendrel
