#include "core/storage/record_reader.h"

#include <algorithm>
#include <limits>

#include "core/storage/crc32c.h"
#include "core/storage/record_bytes.h"
#include "core/storage/record_format.h"

namespace vendrel {
namespace {

using Clock = std::chrono::system_clock;

bool ReadTime(const char* at, Clock::time_point& time) {
  const auto ms = static_cast<std::int64_t>(LoadU64(at));
  if (ms < 0 || ms > kMaxTimeMs) return false;
  time = FromMs(ms);
  return true;
}

bool IsListRecordType(unsigned char type) {
  return type >= kList && type <= kSummary;
}

}  // namespace

WorkFileOutcome HeaderOutcome(std::string_view bytes, std::string_view magic) {
  if (!bytes.starts_with(magic) || LoadU32(bytes.data() + 12) != Crc32c(bytes.substr(0, 12))) {
    return WorkFileOutcome::NotAWorkFile;
  }
  const std::uint32_t version = LoadU32(bytes.data() + 8);
  if (version == kVersion) return WorkFileOutcome::Complete;
  return version > kVersion ? WorkFileOutcome::NewerVersion : WorkFileOutcome::NotAWorkFile;
}

RecordCheck CheckRecord(std::string_view data, std::size_t limit, bool more, std::size_t& length) {
  if (data.size() < kRecordHeaderBytes) {
    return more && limit >= kRecordHeaderBytes ? RecordCheck::NeedMore : RecordCheck::CutShort;
  }
  length = LoadU32(data.data() + 4);
  if (limit < kRecordHeaderBytes || length > limit - kRecordHeaderBytes) {
    return RecordCheck::CutShort;
  }
  if (length > data.size() - kRecordHeaderBytes) {
    return more ? RecordCheck::NeedMore : RecordCheck::CutShort;
  }
  return Crc32c(data.substr(4, 5 + length)) == LoadU32(data.data()) ? RecordCheck::Whole
                                                                    : RecordCheck::BadChecksum;
}

class WorkFileReader::Parser {
 public:
  Parser(WorkListSink& sink, std::size_t totalBytes) : sink_(sink), totalBytes_(totalBytes) {}

  bool Feed(std::string_view bytes) {
    fed_ += bytes.size();
    if (stopped_) return false;
    if (!headerDone_) {
      const std::size_t take = std::min(kHeaderBytes - carry_.size(), bytes.size());
      carry_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (carry_.size() < kHeaderBytes) return true;
      if (!ReadHeader(carry_)) return false;
      carry_.clear();
    }
    while (!bytes.empty()) {
      if (pos_ < carry_.size()) {
        // Bytes left undecided before these: the record they begin is completed first (with all
        // of these while looking for the next record that reads).
        const std::size_t take = book_.Looking() ? bytes.size() : std::min(bytes.size(), Needed());
        carry_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        Run(true);
        continue;
      }
      carry_.clear();
      pos_ = 0;
      const std::size_t used = Step(bytes, true);
      if (used == 0) {
        carry_.assign(bytes);
        break;
      }
      bytes.remove_prefix(used);
    }
    return true;
  }

  WorkFileStats Finish() {
    if (!stopped_) {
      if (!headerDone_) {
        // A file cut inside its header (or empty) holds nothing, but is ours.
        stats_.outcome = Header().starts_with(carry_) ? WorkFileOutcome::CutShort
                                                      : WorkFileOutcome::NotAWorkFile;
      } else {
        Run(false);
        const bool torn = book_.EndsTorn();
        if (headerDamaged_ && stats_.records == 0) {
          stats_.outcome = WorkFileOutcome::NotAWorkFile;
        } else if (headerDamaged_ || book_.lostRecords > 0) {
          stats_.outcome = WorkFileOutcome::Damaged;
        } else {
          stats_.outcome = torn ? WorkFileOutcome::CutShort : WorkFileOutcome::Complete;
        }
      }
    }
    EndMadeList();
    stats_.goodBytes = (headerDone_ && !headerDamaged_ ? kHeaderBytes : 0) + book_.keptBytes;
    stats_.lostBytes = std::max(fed_, totalBytes_) - stats_.goodBytes;
    stats_.lostRecords = book_.lostRecords;
    stats_.readable = std::move(book_.pieces);
    stats_.unexported = newSinceExport_ && stats_.newOpenIdCount > 0;
    stats_.exported = exported_ && !stats_.unexported;
    return stats_;
  }

 private:
  bool ReadHeader(std::string_view header) {
    const WorkFileOutcome outcome = HeaderOutcome(header, kMagic);
    if (outcome == WorkFileOutcome::NewerVersion) {
      stats_.outcome = outcome;
      stopped_ = true;
      return false;
    }
    // A damaged header: the records after it may still read.
    headerDamaged_ = outcome != WorkFileOutcome::Complete;
    headerDone_ = true;
    position_ = kHeaderBytes;
    return true;
  }

  // The bytes that the record begun in carry_ still needs.
  std::size_t Needed() const {
    const std::string_view rest = std::string_view(carry_).substr(pos_);
    if (rest.size() < kRecordHeaderBytes) return kRecordHeaderBytes - rest.size();
    return std::max<std::size_t>(1, kRecordHeaderBytes + LoadU32(rest.data() + 4) - rest.size());
  }

  // Decides what carry_ holds, as far as it can (all of it unless `more`).
  void Run(bool more) {
    while (pos_ < carry_.size()) {
      const std::size_t used = Step(std::string_view(carry_).substr(pos_), more);
      if (used == 0) break;
      pos_ += used;
    }
    if (pos_ == carry_.size()) {
      carry_.clear();
      pos_ = 0;
    } else if (pos_ >= kPieceBytes && pos_ * 2 >= carry_.size()) {
      carry_.erase(0, pos_);
      pos_ = 0;
    }
  }

  // What the bytes at the start of `data` (the file's from position_) are: a record read, or
  // bytes lost. The bytes decided, or 0 when that needs more of them.
  std::size_t Step(std::string_view data, bool more) {
    const bool looking = book_.Looking();
    if (looking && data.size() >= kRecordHeaderBytes &&
        !IsListRecordType(static_cast<unsigned char>(data[8]))) {
      return Lose(data.substr(0, 1), false);
    }
    const std::size_t limit = totalBytes_ == 0 ? std::numeric_limits<std::size_t>::max()
                                               : std::max(totalBytes_, fed_) - position_;
    std::size_t length = 0;
    switch (CheckRecord(data, limit, more, length)) {
      case RecordCheck::NeedMore:
        return 0;
      case RecordCheck::CutShort:
        return Lose(data.substr(0, data.size() < kRecordHeaderBytes ? data.size() : 1), true);
      case RecordCheck::BadChecksum:
        return Lose(data.substr(0, 1), false);
      case RecordCheck::Whole:
        break;
    }
    const std::size_t whole = kRecordHeaderBytes + length;
    // Read whole before any of it is taken: nothing of a record that makes no sense.
    if (Take(static_cast<unsigned char>(data[8]),
             Payload{data.substr(kRecordHeaderBytes, length)})) {
      ++stats_.records;
      book_.Keep(position_, whole);
    } else {
      book_.LoseRecord(whole);
    }
    position_ += whole;
    return whole;
  }

  std::size_t Lose(std::string_view bytes, bool torn) {
    book_.Lose(bytes, torn);
    position_ += bytes.size();
    return bytes.size();
  }

  // Rows whose records were lost, known from the list's count once a record that follows all
  // original OPENIDs reads: each row takes a byte at least of what was lost.
  long long Missing() const {
    const long long missing = stats_.declaredRows - stats_.rows;
    return missing > 0 && book_.lostSinceList >= static_cast<std::size_t>(missing) ? missing : 0;
  }

  // Empty rows in place of `count` rows lost, given on and made into records for the new file.
  void Fill(long long count) {
    if (count <= 0) return;
    std::string records;
    while (count > 0) {
      const auto n = static_cast<std::size_t>(std::min<long long>(count, kRecordTarget));
      empty_.assign(n, std::string_view());
      sink_.Originals(empty_);
      const std::size_t at = OpenRecordAt(records, kOriginals);
      PutVarint(records, static_cast<std::uint64_t>(stats_.rows));
      records.append(n, '\0');
      CloseRecordAt(records, at);
      stats_.rows += static_cast<long long>(n);
      stats_.emptiedRows += static_cast<long long>(n);
      count -= static_cast<long long>(n);
    }
    SealRecords(records);
    book_.Make(std::move(records));
  }

  void BeginList(Clock::time_point created, long long rows, std::size_t recordBytes) {
    EndMadeList();
    stats_.hasList = true;
    stats_.created = created;
    stats_.declaredRows = rows;
    stats_.rows = 0;
    stats_.newOpenIdCount = 0;
    stats_.emptiedRows = 0;
    hasNewOpenId_.clear();
    newSinceExport_ = false;
    exported_ = false;
    const std::size_t position = position_ + recordBytes;
    // A list without its own record has rows not known: the sink makes room as they come.
    sink_.List(created, recordBytes == 0 ? 0 : rows,
               totalBytes_ > position ? totalBytes_ - position : 0);
  }

  // A list begun without its own record ends: the record made for it says its rows.
  void EndMadeList() {
    if (madeList_ == std::string::npos) return;
    std::string& list = book_.pieces[madeList_].made;
    const std::string rows = [&] {
      std::string bytes;
      PutU64(bytes, static_cast<std::uint64_t>(stats_.rows));
      return bytes;
    }();
    list.replace(kRecordHeaderBytes + 8, 8, rows);
    SealRecords(list);
    stats_.declaredRows = stats_.rows;
    madeList_ = std::string::npos;
  }

  // Reads a record and hands it on; false, with nothing handed on, when it makes no sense.
  bool Take(unsigned char type, Payload payload) {
    switch (type) {
      case kList:
        return TakeList(payload);
      case kOriginals:
        return TakeOriginals(payload);
      case kNewOpenIds:
        return TakeNewOpenIds(payload);
      case kExported:
        return TakeExported(payload);
      case kSummary:
        return TakeSummary(payload);
      default:
        return false;
    }
  }

  bool TakeList(const Payload& payload) {
    Clock::time_point created;
    if (payload.bytes.size() != 16 || !ReadTime(payload.bytes.data(), created)) return false;
    const std::uint64_t rows = LoadU64(payload.bytes.data() + 8);
    if (rows > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    // A later list in the same file replaces the one before.
    BeginList(created, static_cast<long long>(rows), kRecordHeaderBytes + 16);
    book_.lostSinceList = 0;
    return true;
  }

  bool TakeOriginals(Payload& payload) {
    std::uint64_t first = 0;
    // Without a list only where the list's own record was lost: its rows follow.
    if ((!stats_.hasList && book_.lostSinceList == 0) || !payload.Varint(first) ||
        first < static_cast<std::uint64_t>(stats_.rows)) {
      return false;
    }
    // Rows between come only from a record lost before.
    const std::uint64_t gap = first - static_cast<std::uint64_t>(stats_.rows);
    if (gap > book_.lostSinceList) return false;
    texts_.clear();
    std::string_view text;
    while (!payload.AtEnd()) {
      if (!payload.Text(text)) return false;
      texts_.push_back(text);
    }
    const long long declared =
        stats_.hasList ? stats_.declaredRows : std::numeric_limits<int>::max();
    if (gap + texts_.size() > static_cast<std::uint64_t>(declared - stats_.rows)) return false;
    if (!stats_.hasList) {
      // Its time is not known, nor its rows until the end: a record made in its place says
      // the rows read.
      BeginList(Clock::time_point(), std::numeric_limits<int>::max(), 0);
      std::string list;
      const std::size_t at = OpenRecordAt(list, kList);
      PutU64(list, 0);
      PutU64(list, 0);
      CloseRecordAt(list, at);
      book_.Make(std::move(list));
      madeList_ = book_.pieces.size() - 1;
    }
    Fill(static_cast<long long>(gap));
    sink_.Originals(texts_);
    stats_.rows += static_cast<long long>(texts_.size());
    return true;
  }

  bool TakeNewOpenIds(Payload& payload) {
    if (!stats_.hasList) return false;
    const long long missing = Missing();
    const auto rows = static_cast<std::uint64_t>(stats_.rows + missing);
    entries_.clear();
    std::uint64_t row = ~std::uint64_t{0};
    std::string_view text;
    while (!payload.AtEnd()) {
      if (!payload.Row(row, row) || row >= rows || !payload.Text(text)) return false;
      entries_.push_back({static_cast<int>(row), text});
    }
    Fill(missing);
    if (sink_.NewOpenIds(entries_)) newSinceExport_ = true;
    hasNewOpenId_.resize(static_cast<std::size_t>(stats_.rows));
    for (const RowNewOpenId& entry : entries_) {
      const bool has = !entry.text.empty();
      std::vector<bool>::reference cell = hasNewOpenId_[static_cast<std::size_t>(entry.row)];
      stats_.newOpenIdCount += (has ? 1 : 0) - (cell ? 1 : 0);
      cell = has;
    }
    return true;
  }

  bool TakeExported(const Payload& payload) {
    if (!stats_.hasList || payload.bytes.size() != 8) return false;
    Fill(Missing());
    newSinceExport_ = false;
    exported_ = true;
    sink_.Exported();
    return true;
  }

  bool TakeSummary(const Payload& payload) {
    // It only says what the records before it say.
    Clock::time_point time;
    if (!stats_.hasList || payload.bytes.size() != kSummaryPayload ||
        !ReadTime(payload.bytes.data(), time) || !ReadTime(payload.bytes.data() + 8, time) ||
        static_cast<unsigned char>(payload.bytes[32]) > 3) {
      return false;
    }
    Fill(Missing());
    return true;
  }

  WorkListSink& sink_;
  const std::size_t totalBytes_;
  WorkFileStats stats_;
  ReadBook book_;
  std::string carry_;         // the header, or bytes not yet decided, fed before
  std::size_t pos_ = 0;       // where in carry_ they begin
  std::size_t position_ = 0;  // in the file, of the next byte to decide
  std::size_t fed_ = 0;
  bool headerDone_ = false;
  bool headerDamaged_ = false;
  bool stopped_ = false;
  std::vector<bool> hasNewOpenId_;
  bool newSinceExport_ = false;
  bool exported_ = false;
  // One record's texts, read before they are handed on.
  std::vector<std::string_view> texts_;
  std::vector<RowNewOpenId> entries_;
  std::vector<std::string_view> empty_;
  std::size_t madeList_ = std::string::npos;  // in book_.pieces: a list record made, rows unknown
};

namespace {

// Collects a list as views into the bytes read.
class ViewSink final : public WorkListSink {
 public:
  explicit ViewSink(WorkFileContent& content) : content_(content) {}
  void List(Clock::time_point, long long rows, std::size_t textBytes) override {
    content_.originals.clear();
    content_.newOpenIds.clear();
    // Each row takes a byte at least: the bytes bound what a damaged count could ask.
    content_.originals.reserve(std::min<std::size_t>(static_cast<std::size_t>(rows), textBytes));
  }
  void Originals(std::span<const std::string_view> texts) override {
    content_.originals.insert(content_.originals.end(), texts.begin(), texts.end());
  }
  bool NewOpenIds(std::span<const RowNewOpenId> entries) override {
    content_.newOpenIds.resize(content_.originals.size());
    bool changed = false;
    for (const RowNewOpenId& entry : entries) {
      std::string_view& cell = content_.newOpenIds[static_cast<std::size_t>(entry.row)];
      changed = changed || (!entry.text.empty() && cell != entry.text);
      cell = entry.text;
    }
    return changed;
  }
  void Exported() override {}

 private:
  WorkFileContent& content_;
};

}  // namespace

WorkFileReader::WorkFileReader(WorkListSink& sink, std::size_t totalBytes)
    : parser_(std::make_unique<Parser>(sink, totalBytes)) {}

WorkFileReader::~WorkFileReader() = default;

bool WorkFileReader::Feed(std::string_view bytes) {
  return parser_->Feed(bytes);
}

WorkFileStats WorkFileReader::Finish() {
  return parser_->Finish();
}

WorkFileContent ReadWorkFile(std::string_view bytes) {
  WorkFileContent content;
  ViewSink sink(content);
  WorkFileReader reader(sink, bytes.size());
  reader.Feed(bytes);
  static_cast<WorkFileStats&>(content) = reader.Finish();
  if (content.newOpenIdCount == 0) {
    std::vector<std::string_view>().swap(content.newOpenIds);
  } else {
    content.newOpenIds.resize(content.originals.size());
  }
  return content;
}

std::string ReadableBytes(std::string_view bytes, std::span<const WorkFilePiece> readable,
                          bool tags) {
  std::string out = Header(tags ? kTagMagic : kMagic);
  for (const WorkFilePiece& piece : readable) {
    out.append(piece.made.empty() ? bytes.substr(piece.at, piece.bytes)
                                  : std::string_view(piece.made));
  }
  return out;
}

void RowStoreSink::List(std::chrono::system_clock::time_point, long long rows,
                        std::size_t textBytes) {
  // Each row takes a byte of the file at least: a damaged count asks for no more room than that.
  rows_.StartRestore(std::min(static_cast<std::size_t>(rows), textBytes), textBytes);
}

void RowStoreSink::Originals(std::span<const std::string_view> texts) {
  rows_.RestoreOriginals(texts);
}

bool RowStoreSink::NewOpenIds(std::span<const RowNewOpenId> entries) {
  return rows_.RestoreNewOpenIds(entries);
}

void RowStoreSink::Exported() {
  rows_.MarkAllDataExported();
}

}  // namespace vendrel
