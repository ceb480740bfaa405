#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/row_store.h"
#include "core/tag_store.h"

namespace vendrel {

// The work file keeps the operator's list on disk while Vendrel runs: the original OPENIDs, the
// new OPENIDs as they arrive, and the export mark, nothing else. It is an append-only log: a
// 16-byte header (magic, format version) and records, each with its length, type and a CRC-32C,
// so a torn end costs at most the record being written.

// CRC-32C (Castagnoli) of `bytes`, continuing from `crc` (0 to start), with the processor's own
// instruction where it has one; Crc32cPortable without it, so that tests check both.
std::uint32_t Crc32c(std::string_view bytes, std::uint32_t crc = 0);
std::uint32_t Crc32cPortable(std::string_view bytes, std::uint32_t crc = 0);

// What a read of work-file bytes came to.
enum class WorkFileOutcome {
  Complete,      // every byte read
  CutShort,      // the bytes end inside a record (a torn write): the records before it are read
  Damaged,       // a record's checksum or content is wrong: the records before it are read
  NotAWorkFile,  // wrong magic or a damaged header: nothing read
  NewerVersion,  // written by a later Vendrel: nothing read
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
  bool exported = false;      // an export of all data holds every new OPENID
  long long records = 0;      // records read
  std::size_t goodBytes = 0;  // bytes up to the end of the last record read
  std::size_t lostBytes = 0;  // bytes after it that could not be read
};

// Receives a list as a work file is read, a record at a time: only whole records that make sense
// reach it.
class WorkListSink {
 public:
  virtual ~WorkListSink() = default;
  // A list begins (a later one in the same file replaces it): its time, its rows, and an upper
  // bound of the bytes its texts take.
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
// outcome is defined: every whole record before the first that cannot be read, and nothing of
// that one.
class WorkFileReader {
 public:
  // `totalBytes`, when known, bounds what a list's texts can take.
  explicit WorkFileReader(WorkListSink& sink, std::size_t totalBytes = 0);
  ~WorkFileReader();
  WorkFileReader(const WorkFileReader&) = delete;
  WorkFileReader& operator=(const WorkFileReader&) = delete;
  // False once reading has stopped: nothing more will be taken.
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

// What a read of a tags file came to: `followers` records of followers read (a follower read
// twice counts twice), and the bytes after the last whole record that could not be read.
struct TagFileStats {
  WorkFileOutcome outcome = WorkFileOutcome::Complete;
  long long followers = 0;
  std::size_t goodBytes = 0;
  std::size_t lostBytes = 0;
};

// Reads the bytes of a tags file (written by WorkFile::AppendTags and AppendBlacklist) into
// `take` and `blacklist`, in the order written: every whole record before the first that cannot
// be read, and nothing of that one.
TagFileStats ReadTagFile(std::string_view bytes,
                         const std::function<void(const FollowerTags&)>& take,
                         const std::function<void(const BlacklistPage&)>& blacklist = {});

// The folder of the work files: VENDREL_DATA_DIR when it is set; else on Linux
// $XDG_DATA_HOME/vendrel (~/.local/share/vendrel without it), on Windows %LOCALAPPDATA%\Vendrel.
// Empty when there is none.
std::filesystem::path DefaultWorkFolder();

// Moves a work file aside in its folder as `<stem>-<what>-YYYYMMDD-HHMMSS.vendrel` (UTC; a number
// added if taken), never deleting it. The new path, or empty when the move failed.
std::filesystem::path MoveWorkFileAside(const std::filesystem::path& file, std::string_view what);

// A list that a later one replaced, as the earlier-lists dialog shows it.
struct EarlierList {
  std::filesystem::path file;
  bool readable = true;  // false: kept, never opened or pruned (e.g. from a later Vendrel)
  std::chrono::system_clock::time_point created;   // the list's time
  std::chrono::system_clock::time_point replaced;  // when a later list took its place
  long long rows = 0;
  long long newOpenIds = 0;
  bool unexported = false;  // as WorkFileContent
  bool exported = false;
  std::uintmax_t fileBytes = 0;
};

// Why the list is not being kept on disk.
enum class WorkFileProblem {
  None,
  NoFolder,      // no data folder known, or it cannot be created
  InUse,         // another Vendrel keeps its list in the same folder
  CannotCreate,  // the work file cannot be created or opened (no rights)
  CannotWrite,   // a write or a flush failed (disk full, I/O error)
  CannotMove,    // the file could not take its place (rename refused)
};

// A list read back from the folder into a sink.
struct RestoredList {
  enum class Outcome {
    NoList,      // no work file, or one without a list: the sink got nothing
    Restored,    // the whole list
    Partial,     // the list up to damage or a torn end: `read` says what was lost
    Unreadable,  // not a work file, a later version's, or unreadable: moved aside (OpenEarlier:
                 // left where it is); the sink got nothing
  };
  Outcome outcome = Outcome::NoList;
  WorkFileStats read;
  std::filesystem::path movedTo;  // where an unreadable or damaged file was put
};

// The writer of the current list's work file, `current.vendrel` in its folder, and of the earlier
// lists in `earlier/`. Appends (new OPENIDs, the export mark) are thread-safe and cheap: they go
// into a buffer that the writer's own thread writes and flushes to the disk within a second, and
// Flush writes at once. Only OPENIDs, their rows, times and the export mark go in: the interface
// takes nothing else. Where the folder cannot be written, the writer says so once (the callback
// and status) and goes on without the file; the disk makes it throw nothing.
//
// StartList, Restore, OpenEarlier, DeleteEarlier, Flush and CompactIfDue are called on the thread
// that owns the list (the window's). Appends may come from any thread; each must describe a write
// the list already holds when CompactIfDue next runs (append as the cell is written), and only a
// new OPENID that changes its cell.
class WorkFile {
 public:
  using RowVisit = std::function<void(std::string_view original, std::string_view newOpenId)>;
  struct Options {
    std::filesystem::path folder;  // empty: DefaultWorkFolder()
    // Calls its argument for every row of the current list in order: what a compaction writes.
    // Without it the file is never compacted.
    std::function<void(const RowVisit&)> list;
    // Called once when the list stops being kept, on whichever thread found the problem.
    std::function<void(WorkFileProblem)> onProblem;
    std::chrono::milliseconds flushInterval{1000};
    // The time lists and marks are given; null: the system clock.
    std::function<std::chrono::system_clock::time_point()> clock;
    // Earlier lists kept: the newest `keepLists`, and all replaced within `keepDays`.
    int keepLists = 10;
    std::chrono::hours keepDays{24 * 30};
  };

  explicit WorkFile(Options options);
  // Writes out what was appended and ends the writer's thread; the file stays the current list.
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // At start: the list of the current work file, read into `list` (the list Options::list
  // visits), which the writer then goes on with. A torn end is cut off; a damaged file is moved
  // aside and its readable part copied into a new one; an unreadable one is moved aside.
  RestoredList Restore(WorkListSink& list);
  // A fetch or an import made a new list: the current one becomes an earlier list (unless it has
  // no rows), and the new one is written and flushed before this returns. False when it is not
  // kept.
  bool StartList(std::span<const std::string_view> originalOpenIds);

  // A row's new OPENID changed. Rows outside the list are ignored.
  void NewOpenId(int row, std::string_view newOpenId);
  void NewOpenIds(std::span<const RowNewOpenId> rows);
  // Every row was exported with its new OPENID.
  void AllDataExported();

  // Followers' tags and remarks as read from the original account, which can be read only before
  // its migration: kept in `tags.vendrel` beside the lists, whatever list is current, as they
  // belong to followers (by original OPENID), not to a list. Written at once, so a killed program
  // loses none, and flushed to the disk as the list is. Thread-safe. False when not kept.
  bool AppendTags(std::span<const FollowerTags> followers);
  // A page of the original account's blacklist, kept the same way.
  bool AppendBlacklist(const BlacklistPage& page);
  // At start: what the tags file holds, in the order written (a later record of a follower
  // replaces an earlier one). A torn end is cut off; a damaged file is moved aside and its
  // readable part kept; an unreadable one is moved aside. `movedTo` says where.
  TagFileStats RestoreTags(const std::function<void(const FollowerTags&)>& take,
                           std::filesystem::path* movedTo = nullptr,
                           const std::function<void(const BlacklistPage&)>& blacklist = {});
  std::filesystem::path TagsPath() const;

  // Blocks until everything appended so far is on the disk. False when the list is not kept.
  bool Flush();
  // Rewrites the file from the list (Options::list) when it has grown past twice the size of
  // that compact form. True when it did.
  bool CompactIfDue();

  // The lists that later ones replaced, newest first.
  std::vector<EarlierList> EarlierLists() const;
  // Makes an earlier list the current one, read into `list`; the current list becomes an earlier
  // list in its turn. One that cannot be read changes nothing. Should the current file refuse to
  // move, the list read is Partial and not kept (Problem says why), both files left as they were.
  RestoredList OpenEarlier(const EarlierList& earlier, WorkListSink& list);
  // Deletes an earlier list for good. False when it was not one or could not be deleted.
  bool DeleteEarlier(const EarlierList& earlier);

  WorkFileProblem Problem() const { return problem_.load(); }
  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path CurrentPath() const;
  // Bytes the current file holds on disk, and what a compaction would leave (an estimate).
  std::uint64_t FileBytes() const;
  std::uint64_t CompactBytes() const;

 private:
  class Output;
  // Copies the first `bytes` bytes of `from` into `to`.
  static bool CopyStart(const std::filesystem::path& from, Output& to, std::uint64_t bytes);

  std::chrono::system_clock::time_point Now() const;
  bool PrepareFolder();
  void Fail(WorkFileProblem problem);
  // At start: a new list written whole but not yet in place takes the current file's place, and
  // what a stop left half written goes.
  void TakePendingList();
  // The current list's file closed with its summary and moved into earlier/; the rest pruned.
  bool RetireCurrent();
  void PruneEarlier();
  struct Adoption;
  // Reads `file` into `list`, noting what the writer needs to go on with it.
  WorkFileStats ReadInto(const std::filesystem::path& file, WorkListSink& list, Adoption& adoption);
  // The list read makes the current one: the open file continues it.
  void Adopt(const WorkFileStats& read, Adoption& adoption, std::uint64_t fileBytes);
  // Writes a list compactly into `file` (a new file) and flushes it.
  bool WriteCompact(const std::filesystem::path& file,
                    std::chrono::system_clock::time_point created, long long rows,
                    const std::function<void(const RowVisit&)>& visit, bool exported,
                    std::uint64_t& bytes);
  // The file at CurrentPath, as read, becomes the current list: a torn end is cut off, a damaged
  // file moved aside and its readable part copied anew, an unreadable one moved aside.
  RestoredList TakeAsCurrent(const WorkFileStats& read, Adoption& adoption);
  bool IsEarlier(const std::filesystem::path& file) const;
  // Writes the buffer; flushes the file too when `sync`. Needs fileMutex_.
  bool Drain(bool sync);
  // The tags file, checked and open to append. Needs fileMutex_.
  bool OpenTags();
  // A closed record of the tags file, sealed and written as AppendTags writes.
  bool AppendTagRecord(std::string& record);
  TagFileStats RestoreTagsLocked(const std::function<void(const FollowerTags&)>& take,
                                 std::filesystem::path* movedTo,
                                 const std::function<void(const BlacklistPage&)>& blacklist);
  void CloseRecord();
  void AppendLocked(int row, std::string_view text);
  void Run();

  const Options options_;
  const std::filesystem::path folder_;
  std::atomic<WorkFileProblem> problem_{WorkFileProblem::None};

  // Order: fileMutex_ before bufferMutex_.
  mutable std::mutex fileMutex_;    // the file and the list's facts
  std::unique_ptr<Output> lock_;    // held while this writer uses the folder
  std::unique_ptr<Output> output_;  // the current file, open to append
  std::unique_ptr<Output> tags_;    // the tags file, once a follower's tags are kept
  bool tagsChecked_ = false;        // the tags file was read at start (or there was none)
  bool tagsRefused_ = false;        // it could not be opened to append: not tried again
  std::chrono::system_clock::time_point created_;
  bool unsynced_ = false;  // written, not yet flushed

  mutable std::mutex bufferMutex_;  // what appends write
  std::string buffer_;
  std::string spare_;
  std::size_t openRecord_ = std::string::npos;  // the NewOpenIds record being filled
  long long lastRow_ = -1;
  bool keeping_ = false;
  long long rows_ = 0;
  std::vector<bool> hasNewOpenId_;  // by row: how many rows have one, and the compact size
  long long newOpenIdCount_ = 0;
  bool newSinceExport_ = false;
  bool everExported_ = false;
  std::uint64_t compactBytes_ = 0;
  std::uint64_t appendedBytes_ = 0;  // written or waiting in the buffer
  bool tagsUnsynced_ = false;        // tags written, not yet flushed

  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vendrel
