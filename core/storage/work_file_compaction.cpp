/*
 * Shrinks the append-only log of the current list by writing the list afresh: its facts, the
 * original OPENIDs, the new ones and, where it still holds, the export mark. CompactIfDue holds
 * fileMutex_ while WriteCompact fills a sibling file, then renames that file over the current one
 * and reopens it to append. A write that fails leaves the current file untouched.
 */
#include "core/storage/work_file.h"

#include <memory>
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

// Runs `visit` twice, so both passes must give the same rows in the same order; rows past `rows`
// are skipped. On failure the partial file is removed.
bool WorkFile::WriteCompact(const fs::path& file, Clock::time_point created, long long rows,
                            const std::function<void(const RowVisit&)>& visit, bool exported,
                            std::uint64_t& bytes) {
  std::unique_ptr<Output> output = Output::Open(file, Output::Mode::Create);
  if (!output) return false;
  RecordWriter out([&](std::string_view piece) { return output->Write(piece); });
  std::string& list = out.Begin(kList);
  PutU64(list, static_cast<std::uint64_t>(ToMs(created)));
  PutU64(list, static_cast<std::uint64_t>(rows));
  out.End();

  // All original OPENIDs first: the reader takes a new OPENID only for a row it has.
  long long row = 0;
  visit([&](std::string_view original, std::string_view) {
    if (row >= rows) return;
    if (!out.Has(kOriginals)) PutVarint(out.Begin(kOriginals), static_cast<std::uint64_t>(row));
    std::string& payload = out.Payload();
    PutVarint(payload, original.size());
    payload.append(original);
    if (out.PayloadBytes() >= kRecordTarget) out.End();
    ++row;
  });
  out.End();
  row = 0;
  long long last = -1;
  visit([&](std::string_view, std::string_view newOpenId) {
    if (row < rows && !newOpenId.empty()) {
      if (!out.Has(kNewOpenIds)) {
        out.Begin(kNewOpenIds);
        last = -1;
      }
      std::string& payload = out.Payload();
      // Stores the gap since the last row written, and a new record starts again from -1: rows 5,
      // 6 and 9 give 5, 0 and 2 before Zigzag.
      PutVarint(payload, Zigzag(row - last - 1));
      PutVarint(payload, newOpenId.size());
      payload.append(newOpenId);
      last = row;
      if (out.PayloadBytes() >= kRecordTarget) out.End();
    }
    ++row;
  });
  if (exported) PutU64(out.Begin(kExported), static_cast<std::uint64_t>(ToMs(Now())));
  const bool ok = out.Finish() && output->Sync() && output->Close();
  bytes = out.Bytes();
  if (!ok) {
    output.reset();
    std::error_code error;
    fs::remove(file, error);
  }
  return ok;
}

bool WorkFile::CompactIfDue() {
  if (!options_.list) return false;
  {
    const std::lock_guard lock(bufferMutex_);
    // With a compact size of 40,000 bytes, 80,000 is not yet due and 80,001 is.
    if (!keeping_ || appendedBytes_ < kMinCompactBytes || appendedBytes_ <= 2 * compactBytes_) {
      return false;
    }
  }
  // bufferMutex_ is released first, because the lock order is fileMutex_ before bufferMutex_.
  const std::lock_guard file(fileMutex_);
  if (!output_) return false;
  long long rows = 0;
  bool exported = false;
  {
    const std::lock_guard lock(bufferMutex_);
    rows = rows_;
    exported = everExported_ && !newSinceExport_;
  }
  // Appends meanwhile wait in the buffer and follow the compact form; any the list holds already
  // only write the same again.
  const fs::path current = CurrentPath();
  const fs::path fresh = Sibling(current, kCompactSuffix);
  std::uint64_t bytes = 0;
  if (!WriteCompact(fresh, created_, rows, options_.list, exported, bytes)) return false;
  output_.reset();  // Windows renames no file that is open
  const bool moved = RenameFile(fresh, current);
  if (moved) SyncFolder(folder_);
  // Needed after a refused rename too: the old file is then still in place and goes on taking
  // appends.
  output_ = Output::Open(current, Output::Mode::Append);
  if (!output_) {
    Fail(WorkFileProblem::CannotCreate);  // the list is written whole by Mend
    return false;
  }
  if (!moved) {
    std::error_code error;
    fs::remove(fresh, error);
    return false;
  }
  unsynced_ = false;
  const std::lock_guard lock(bufferMutex_);
  compactBytes_ = bytes;
  // Bytes still waiting in the buffer count as well, since they will follow the compact form.
  appendedBytes_ = bytes + buffer_.size();
  return true;
}

}  // namespace vendrel
