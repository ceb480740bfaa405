#pragma once

// Reading the work file's records (record_format.h) into a list, whatever the bytes hold: every
// whole record that reads and makes sense, nothing of one that does not. How a damaged record and
// a torn end are told apart and read past is here too (CheckRecord, ReadBook), as the tags file's
// reader (tags_log.h) reads the same way.

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/list/row_store.h"

namespace vendrel {

// What a read of work-file bytes came to.
enum class WorkFileOutcome {
  Complete,      // every byte read
  CutShort,      // the bytes end inside a record (a torn write): the records before it are read
  Damaged,       // a record's checksum or content is wrong: the records before it are read
  NotAWorkFile,  // wrong magic or a damaged header, and no record reads: nothing read
  NewerVersion,  // written by a later Vendrel: nothing read
  ReadError,     // the disk would not give all of its bytes, also when asked again: left as it is
};

// Part of the bytes a damaged file is written anew from: `bytes` bytes of the file from `at`, or,
// when `made` is not empty, records made in place of lost ones.
struct WorkFilePiece {
  std::size_t at = 0;
  std::size_t bytes = 0;
  std::string made;
};

struct WorkFileStats {
  WorkFileOutcome outcome = WorkFileOutcome::Complete;
  bool hasList = false;
  std::chrono::system_clock::time_point created;  // when the fetch or import made the list
  long long declaredRows = 0;                     // rows the list had; more than read if cut
  long long rows = 0;                             // rows read
  long long newOpenIdCount = 0;
  // A new OPENID came after the last export of all data (or there was none), and the list holds
  // one: as RowStore::HasUnexportedNewOpenIds.
  bool unexported = false;
  bool exported = false;  // an export of all data holds every new OPENID
  long long records = 0;  // records read
  // Records that could not be read (a run of damaged bytes counts as one) and were skipped.
  long long lostRecords = 0;
  // Rows whose original OPENIDs were in a record lost: kept empty, so the rows after them keep
  // their numbers and new OPENIDs.
  long long emptiedRows = 0;
  // Bytes of the header and the records read: with a torn end (CutShort) the file up to it.
  std::size_t goodBytes = 0;
  std::size_t lostBytes = 0;  // the other bytes, which could not be read
  // What reads, in order, without the header: a damaged file is written anew from it.
  std::vector<WorkFilePiece> readable;
};

// Receives a list as a work file is read, a record at a time: only whole records that make sense
// reach it.
class WorkListSink {
 public:
  virtual ~WorkListSink() = default;
  // A list begins (a later one in the same file replaces it): its time, its rows (0 when they
  // are not known: its own record was lost), and an upper bound of the bytes its texts take.
  virtual void List(std::chrono::system_clock::time_point created, long long rows,
                    std::size_t textBytes) = 0;
  // The original OPENIDs of the next rows.
  virtual void Originals(std::span<const std::string_view> texts) = 0;
  // New OPENIDs of rows read before, in order. True when one of them gave its row a new OPENID
  // it did not hold (what an export has yet to save).
  virtual bool NewOpenIds(std::span<const RowNewOpenId> entries) = 0;
  // Every row was exported with its new OPENID.
  virtual void Exported() = 0;
};

// Reads work-file bytes, given in pieces in order, into a sink. Whatever the bytes hold, the
// outcome is defined: every whole record that reads and makes sense, and nothing of one that does
// not. Past a damaged record the reader looks for the next one whose checksum holds and goes on
// from there; a record begun at the end that nothing readable follows is a torn write.
class WorkFileReader {
 public:
  // `totalBytes`, when known, bounds what a list's texts can take.
  explicit WorkFileReader(WorkListSink& sink, std::size_t totalBytes = 0);
  ~WorkFileReader();
  WorkFileReader(const WorkFileReader&) = delete;
  WorkFileReader& operator=(const WorkFileReader&) = delete;
  // False once reading has stopped (a later version's file): nothing more will be taken.
  bool Feed(std::string_view bytes);
  // What was read; bytes fed after the last whole record count as lost.
  WorkFileStats Finish();

 private:
  class Parser;
  std::unique_ptr<Parser> parser_;
};

// A work file's list as views into its bytes (valid while they are).
struct WorkFileContent : WorkFileStats {
  std::vector<std::string_view> originals;  // one per row read
  // One per row (empty where none came), or no element at all when no row has one.
  std::vector<std::string_view> newOpenIds;
};
WorkFileContent ReadWorkFile(std::string_view bytes);

// The file that the readable pieces of work-file (or, `tags`, tags-file) bytes make: a header and
// the pieces in order.
std::string ReadableBytes(std::string_view bytes, std::span<const WorkFilePiece> readable,
                          bool tags = false);

// Fills a row store as a list is read back: rows numbered 1..n, new OPENIDs and the export mark
// as RowStore's own writes set them.
class RowStoreSink final : public WorkListSink {
 public:
  explicit RowStoreSink(RowStore& rows) : rows_(rows) {}
  void List(std::chrono::system_clock::time_point created, long long rows,
            std::size_t textBytes) override;
  void Originals(std::span<const std::string_view> texts) override;
  bool NewOpenIds(std::span<const RowNewOpenId> entries) override;
  void Exported() override;

 private:
  RowStore& rows_;
};

// ---- Read past damage: what the list's and the tags file's readers share --------------------

// What the first kHeaderBytes of `bytes` say of a file with `magic`: Complete when it is one of
// this version.
WorkFileOutcome HeaderOutcome(std::string_view bytes, std::string_view magic);

// What the bytes at the start of `data` hold as a record. `limit` bounds what the file holds from
// there; `more`: bytes after `data` may still come.
enum class RecordCheck {
  Whole,        // its checksum holds: `length` is its payload's
  NeedMore,     // it may yet be whole
  CutShort,     // it runs past the end of what the file holds
  BadChecksum,  // whole, but its checksum does not hold
};

RecordCheck CheckRecord(std::string_view data, std::size_t limit, bool more, std::size_t& length);

// Which bytes of a file read: the records kept, as the pieces a new file is written from, and the
// runs of bytes between them that did not. After a record that does not read, the reader looks at
// every byte that follows for the next record whose checksum holds.
class ReadBook {
 public:
  bool Looking() const { return looking_; }
  // `bytes` do not read: they begin a run of such bytes or go on with it. `torn`: they begin a
  // record that runs past the end of the file.
  void Lose(std::string_view bytes, bool torn) {
    if (!looking_) {
      looking_ = true;
      runTorn_ = torn;
      runZero_ = true;
    }
    runZero_ = runZero_ && bytes.find_first_not_of('\0') == std::string_view::npos;
    lostSinceList += bytes.size();
  }
  // A whole record whose checksum holds but which makes no sense where it is.
  void LoseRecord(std::size_t bytes) {
    EndRun();
    ++lostRecords;
    lostSinceList += bytes;
  }
  void Keep(std::size_t at, std::size_t bytes) {
    EndRun();
    if (!pieces.empty() && pieces.back().made.empty() &&
        pieces.back().at + pieces.back().bytes == at) {
      pieces.back().bytes += bytes;
    } else {
      pieces.push_back({at, bytes, {}});
    }
    keptBytes += bytes;
  }
  void Make(std::string records) { pieces.push_back({0, 0, std::move(records)}); }
  // At the end of the file: true when it ends in a torn write, a run that nothing read after and
  // that began with a record cut short (or holds zero bytes only, as a file grown before its data
  // reached the disk does).
  bool EndsTorn() {
    if (!looking_) return false;
    looking_ = false;
    if (runTorn_ || runZero_) return true;
    ++lostRecords;
    return false;
  }

  long long lostRecords = 0;
  std::size_t keptBytes = 0;
  std::size_t lostSinceList = 0;  // bytes lost since the list began: what rows they can have held
  std::vector<WorkFilePiece> pieces;

 private:
  void EndRun() {
    if (looking_) ++lostRecords;
    looking_ = false;
  }

  bool looking_ = false;
  bool runTorn_ = false;
  bool runZero_ = true;
};

}  // namespace vendrel
