#include "core/storage/work_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/storage/os_file.h"
#include "core/storage/record_bytes.h"
#include "core/storage/record_format.h"
#include "core/storage/work_file_internal.h"

namespace vendrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Feeds a file to a reader a piece at a time, so that reading back a list needs no copy of the
// whole file. False when it could not be opened or read to its end.
bool FeedFile(const fs::path& file, WorkFileReader& reader) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return false;
  std::FILE* stream = OpenReadStream(file);
  if (stream == nullptr) return false;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  std::string piece(kPieceBytes, '\0');
  bool ok = true;
  for (;;) {
    const std::size_t n = std::fread(piece.data(), 1, piece.size(), stream);
    if (n > 0 && !reader.Feed(std::string_view(piece).substr(0, n))) break;
    if (n < piece.size()) {
      ok = std::ferror(stream) == 0;
      break;
    }
  }
  std::fclose(stream);
  return ok;
}

}  // namespace

bool IsUnreadable(WorkFileOutcome outcome) {
  return outcome == WorkFileOutcome::NotAWorkFile || outcome == WorkFileOutcome::NewerVersion ||
         outcome == WorkFileOutcome::ReadError;
}

WorkFileStats ReadFile(const fs::path& file, WorkListSink& sink) {
  WorkFileStats stats;
  for (int attempt = 1;; ++attempt) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    WorkFileReader reader(sink, error ? 0 : static_cast<std::size_t>(size));
    const bool read = FeedFile(file, reader);
    stats = reader.Finish();
    if (read) return stats;
    if (attempt == kReadAttempts) break;
    std::this_thread::sleep_for(kReadRetryDelay * attempt);
  }
  stats.outcome = WorkFileOutcome::ReadError;
  return stats;
}

WorkFileStats WorkFile::ReadInto(const fs::path& file, WorkListSink& list, Adoption& adoption) {
  // Passes the list on, noting which rows have a new OPENID and the size of the compact form.
  class Tee final : public WorkListSink {
   public:
    Tee(WorkListSink& target, Adoption& adoption) : target_(target), adoption_(adoption) {}
    void List(Clock::time_point created, long long rows, std::size_t textBytes) override {
      target_.List(created, rows, textBytes);
      adoption_.hasNewOpenId.clear();
      adoption_.compactBytes = kHeaderBytes + kRecordHeaderBytes + 16;
      rows_ = 0;
    }
    void Originals(std::span<const std::string_view> texts) override {
      target_.Originals(texts);
      for (const std::string_view text : texts) adoption_.compactBytes += text.size() + 1;
      rows_ += texts.size();
    }
    bool NewOpenIds(std::span<const RowNewOpenId> entries) override {
      std::vector<bool>& has = adoption_.hasNewOpenId;
      if (has.size() < rows_) has.resize(rows_);
      for (const RowNewOpenId& entry : entries) {
        const auto row = static_cast<std::size_t>(entry.row);
        if (!entry.text.empty() && !has[row]) adoption_.compactBytes += entry.text.size() + 2;
        has[row] = !entry.text.empty();
      }
      return target_.NewOpenIds(entries);
    }
    void Exported() override { target_.Exported(); }

   private:
    WorkListSink& target_;
    Adoption& adoption_;
    std::size_t rows_ = 0;
  };
  Tee tee(list, adoption);
  WorkFileStats stats = ReadFile(file, tee);
  adoption.hasNewOpenId.resize(static_cast<std::size_t>(stats.rows));
  return stats;
}
void WorkFile::Adopt(const WorkFileStats& read, Adoption& adoption, std::uint64_t fileBytes) {
  created_ = read.created;
  unsynced_ = false;
  const std::lock_guard lock(bufferMutex_);
  keeping_ = output_ != nullptr;
  mending_ = false;
  listUnsaved_ = false;  // the list read is the file's
  currentHolds_ = Held::This;
  rows_ = read.rows;
  hasNewOpenId_ = std::move(adoption.hasNewOpenId);
  hasNewOpenId_.resize(static_cast<std::size_t>(read.rows));
  newOpenIdCount_ = read.newOpenIdCount;
  newSinceExport_ = read.unexported;
  everExported_ = read.exported;
  compactBytes_ =
      adoption.compactBytes + adoption.compactBytes / kRecordTarget * kRecordHeaderBytes;
  appendedBytes_ = fileBytes;
  buffer_.clear();
  openRecord_ = std::string::npos;
}
RestoredList WorkFile::TakeAsCurrent(const WorkFileStats& read, Adoption& adoption) {
  const fs::path current = CurrentPath();
  RestoredList restored;
  restored.read = read;
  if (read.outcome == WorkFileOutcome::ReadError) {
    // Left where it is, as it is: what could be read is shown, and nothing is kept.
    restored.outcome =
        read.hasList ? RestoredList::Outcome::Partial : RestoredList::Outcome::Unreadable;
    restored.readOnly = WorkFileProblem::CannotRead;
    Fail(WorkFileProblem::CannotRead);
    return restored;
  }
  // Kept aside as it was where 以前的列表… shows it, never deleted.
  const auto aside = [&](std::string_view what) {
    restored.movedTo = MoveWorkFileAside(current, what, Child(folder_, kEarlierFolder));
    if (restored.movedTo.empty()) Fail(WorkFileProblem::CannotMove);
    return !restored.movedTo.empty();
  };
  if (IsUnreadable(read.outcome) || (!read.hasList && read.outcome == WorkFileOutcome::Damaged)) {
    aside("unreadable");
    restored.outcome = RestoredList::Outcome::Unreadable;
    return restored;
  }
  if (!read.hasList) {
    // Nothing but a header, or less: there is nothing to keep.
    std::error_code error;
    fs::remove(current, error);
    return restored;
  }
  const bool complete = read.outcome == WorkFileOutcome::Complete;
  restored.outcome = complete ? RestoredList::Outcome::Restored : RestoredList::Outcome::Partial;
  std::uint64_t fileBytes = read.goodBytes;
  if (read.outcome == WorkFileOutcome::Damaged) {
    // The damaged file stays as it was, aside; what of it reads goes on as a new file.
    if (!aside("damaged")) return restored;
    std::unique_ptr<Output> copy = Output::Open(current, Output::Mode::Create);
    if (!copy || !CopyReadable(restored.movedTo, *copy, read.readable) || !copy->Sync() ||
        !copy->Close()) {
      copy.reset();
      std::error_code error;
      fs::remove(current, error);
      Fail(WorkFileProblem::CannotWrite);
      return restored;
    }
    SyncFolder(folder_);
    fileBytes = kHeaderBytes;
    for (const WorkFilePiece& piece : read.readable) {
      fileBytes += piece.made.empty() ? piece.bytes : piece.made.size();
    }
    output_ = Output::Open(current, Output::Mode::Append);
  } else {
    output_ = Output::Open(current, Output::Mode::Append);
    // A torn end is cut off, so that what comes next follows the last whole record.
    if (output_ && !complete && !output_->Truncate(read.goodBytes)) output_.reset();
  }
  if (!output_) Fail(WorkFileProblem::CannotCreate);
  Adopt(read, adoption, fileBytes);
  return restored;
}
RestoredList WorkFile::ReadOnly(const fs::path& file, WorkListSink& list, WorkFileProblem why) {
  Adoption adoption;
  RestoredList restored;
  restored.read = ReadInto(file, list, adoption);
  restored.readOnly = why;
  if (restored.read.hasList && !IsUnreadable(restored.read.outcome)) {
    restored.outcome = restored.read.outcome == WorkFileOutcome::Complete
                           ? RestoredList::Outcome::Restored
                           : RestoredList::Outcome::Partial;
  } else if (restored.read.hasList) {
    restored.outcome = RestoredList::Outcome::Partial;
  } else {
    restored.outcome = restored.read.outcome == WorkFileOutcome::Complete
                           ? RestoredList::Outcome::NoList
                           : RestoredList::Outcome::Unreadable;
  }
  Fail(why);
  return restored;
}
RestoredList WorkFile::Restore(WorkListSink& list) {
  const std::lock_guard file(fileMutex_);
  const fs::path current = CurrentPath();
  const fs::path next = Sibling(current, kNextSuffix);
  std::error_code error;
  if (!PrepareFolder()) {
    // Not this writer's folder: what is there is read back as it is, and nothing there moves.
    if (folderProblem_ == WorkFileProblem::NoFolder) return {};
    const fs::path& there = fs::exists(next, error) ? next : current;
    if (!fs::exists(there, error)) return {};
    return ReadOnly(there, list, folderProblem_);
  }
  output_.reset();
  TakePendingList();
  // A new list that could not take its place is the newest: read as it is, never written over.
  if (fs::exists(next, error)) return ReadOnly(next, list, WorkFileProblem::CannotMove);
  if (!fs::exists(current, error)) return {};
  Adoption adoption;
  const WorkFileStats read = ReadInto(current, list, adoption);
  return TakeAsCurrent(read, adoption);
}
void WorkFile::TakePendingList() {
  const fs::path current = CurrentPath();
  std::error_code error;
  // A new list written whole that the program stopped before it took its place takes it now.
  const fs::path next = Sibling(current, kNextSuffix);
  if (fs::exists(next, error)) {
    if (RetireCurrent() && RenameFile(next, current)) {
      SyncFolder(folder_);
    } else {
      Fail(WorkFileProblem::CannotMove);  // it stays where it is
    }
  }
  // What a stop cut short: a new list or a compaction half written (the list is whole without).
  fs::remove(Sibling(current, kPartSuffix), error);
  fs::remove(Sibling(current, kCompactSuffix), error);
}

bool WorkFile::CopyReadable(const fs::path& from, Output& to,
                            std::span<const WorkFilePiece> readable) {
  if (!to.Write(Header())) return false;
  std::FILE* stream = OpenReadStream(from);
  if (stream == nullptr) return false;
  std::string piece(kPieceBytes, '\0');
  bool ok = true;
  for (auto it = readable.begin(); ok && it != readable.end(); ++it) {
    if (!it->made.empty()) {
      ok = to.Write(it->made);
      continue;
    }
    ok = SeekStream(stream, it->at);
    for (std::size_t left = it->bytes; ok && left > 0;) {
      const std::size_t want = std::min(left, piece.size());
      const std::size_t n = std::fread(piece.data(), 1, want, stream);
      ok = n == want && to.Write(std::string_view(piece).substr(0, n));
      left -= n;
    }
  }
  std::fclose(stream);
  return ok;
}

}  // namespace vendrel
