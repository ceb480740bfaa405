#include "core/storage/work_file.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell's header needs its types.
#include <shlobj.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#if defined(__x86_64__)
#include <cpuid.h>
#include <nmmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

#include "core/list/row_store.h"
#include "core/storage/os_file.h"

namespace vendrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// ---- Layout ----------------------------------------------------------------------------------
//
// Header: 8 bytes of magic, u32 version, u32 CRC-32C of the 12 bytes before it.
// Record: u32 CRC-32C of everything after it, u32 payload length, u8 type, the payload.
// Integers are little-endian; "varint" is LEB128.
//   List       i64 created (ms since 1970, UTC), u64 rows: starts the list
//   Originals  varint first row, then (varint length, bytes) per row, rows in order
//   NewOpenIds (varint zigzag(row - previous row - 1), varint length, bytes) per row
//   Exported   i64 time: every new OPENID so far was exported
//   Summary    i64 created, i64 replaced, u64 rows, u64 new OPENIDs, u8 flags (1 unexported,
//              2 exported): the last record of an earlier list, read without the rest
//
// The tags file has its own magic, the same header and records, and three types of record:
//   FollowerTags varint count, then per follower: (varint length, bytes) OPENID, u8 flags
//                (1 following, 2 a UnionID follows the remark), varint tags, per tag u8 kind and
//                (varint length, bytes) name, (varint length, bytes) remark, then with flag 2
//                (varint length, bytes) UnionID
//   Blacklist    u8 flags (1 the blacklist's last page), varint count, (varint length, bytes)
//                OPENID each: a page of the original account's blacklist
//   Given        varint count, then per follower: (varint length, bytes) original OPENID, u8 flags
//                (1 remark given, 2 remark refused, 4 put on the blacklist), varint tags,
//                (varint length, bytes) name each: what the new account has been given of its, in
//                whole (a later record of the follower only adds to an earlier one)
//
// The magic's high byte and CR LF catch a file that went through a text-mode copy.
constexpr std::string_view kMagic{"\x89VWF\r\n\x1a\n", 8};
constexpr std::string_view kTagMagic{"\x89VTF\r\n\x1a\n", 8};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kRecordHeaderBytes = 9;
// Records are cut at about this much payload (a single longer text makes a longer one).
constexpr std::size_t kRecordTarget = std::size_t{64} << 10;
constexpr std::size_t kSummaryPayload = 33;
constexpr std::size_t kSummaryRecordBytes = kRecordHeaderBytes + kSummaryPayload;
// Writes of a list go out in pieces of about this size.
constexpr std::size_t kStagingBytes = 1 << 20;
// A file is read back a piece of this size at a time.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
// Appends faster than a second's worth of a batch run go out early, and a buffer that grew past
// what the run needs is given back, so the writer holds a few MB at most.
constexpr std::size_t kEarlyDrainBytes = 4 << 20;
constexpr std::size_t kKeptBufferBytes = 8 << 20;
// No compaction below this: rewriting a small file often gains nothing.
constexpr std::uint64_t kMinCompactBytes = std::uint64_t{64} << 10;
// Times past the year 2200 or before 1970 are not a list's.
constexpr std::int64_t kMaxTimeMs = 7'258'118'400'000;

constexpr std::string_view kCurrentName = "current.vendrel";
constexpr std::string_view kTagsName = "tags.vendrel";
// Far above a million followers' tags and remarks (about 60 MB).
constexpr std::uintmax_t kMaxTagFileBytes = std::uintmax_t{4} << 30;
constexpr std::string_view kEarlierFolder = "earlier";
// Beside the current file: a new list being written, one written whole and waiting to take the
// current file's place, and a compaction being written.
constexpr std::string_view kPartSuffix = ".next.part";
constexpr std::string_view kNextSuffix = ".next";
constexpr std::string_view kCompactSuffix = ".new";

fs::path Sibling(const fs::path& file, std::string_view suffix) {
  fs::path sibling = file;
  sibling += std::string(suffix);
  return sibling;
}
constexpr std::string_view kExtension = ".vendrel";

enum RecordType : std::uint8_t {
  kList = 1,
  kOriginals = 2,
  kNewOpenIds = 3,
  kExported = 4,
  kSummary = 5,
  kFollowerTags = 6,
  kBlacklist = 7,
  kGiven = 8,
};

// ---- CRC-32C ---------------------------------------------------------------------------------

constexpr std::uint32_t kCrcPolynomial = 0x82F63B78;  // reflected Castagnoli

// Slicing by 8: table[k][b] is the CRC of byte b followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrcTables() {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kCrcPolynomial : 0);
    tables[0][b] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::uint32_t b = 0; b < 256; ++b) {
      const std::uint32_t prev = tables[k - 1][b];
      tables[k][b] = (prev >> 8) ^ tables[0][prev & 0xFF];
    }
  }
  return tables;
}
constexpr auto kCrcTables = MakeCrcTables();

std::uint32_t Crc32cSoftware(const unsigned char* p, std::size_t n, std::uint32_t crc) {
  for (; n >= 8; p += 8, n -= 8) {
    const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    crc = kCrcTables[7][low & 0xFF] ^ kCrcTables[6][(low >> 8) & 0xFF] ^
          kCrcTables[5][(low >> 16) & 0xFF] ^ kCrcTables[4][low >> 24] ^ kCrcTables[3][p[4]] ^
          kCrcTables[2][p[5]] ^ kCrcTables[1][p[6]] ^ kCrcTables[0][p[7]];
  }
  for (; n > 0; ++p, --n) crc = (crc >> 8) ^ kCrcTables[0][(crc ^ *p) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
// The hardware path runs three streams side by side (the instruction can start one every cycle
// but takes three to finish) and joins them: a register moved past kLane zero bytes is a linear
// map of its 32 bits, tabulated a byte at a time.
constexpr std::size_t kLane = 4096;

struct LaneShift {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};

  LaneShift() {
    std::array<std::uint32_t, 32> bits{};
    for (int bit = 0; bit < 32; ++bit) {
      std::uint32_t crc = std::uint32_t{1} << bit;
      for (std::size_t i = 0; i < kLane; ++i) crc = (crc >> 8) ^ kCrcTables[0][crc & 0xFF];
      bits[static_cast<std::size_t>(bit)] = crc;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t shifted = 0;
        for (std::size_t j = 0; j < 8; ++j) {
          if ((b >> j & 1) != 0) shifted ^= bits[8 * k + j];
        }
        tables[k][b] = shifted;
      }
    }
  }
  std::uint32_t operator()(std::uint32_t crc) const {
    return tables[0][crc & 0xFF] ^ tables[1][(crc >> 8) & 0xFF] ^ tables[2][(crc >> 16) & 0xFF] ^
           tables[3][crc >> 24];
  }
};

__attribute__((target("sse4.2"))) std::uint32_t Crc32cHardware(const unsigned char* p,
                                                               std::size_t n, std::uint32_t crc) {
  static const LaneShift shift;
  const auto load = [](const unsigned char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
  };
  std::uint64_t a = crc;
  for (; n >= 3 * kLane; p += 3 * kLane, n -= 3 * kLane) {
    std::uint64_t b = 0, c = 0;
    for (std::size_t i = 0; i < kLane; i += 8) {
      a = _mm_crc32_u64(a, load(p + i));
      b = _mm_crc32_u64(b, load(p + kLane + i));
      c = _mm_crc32_u64(c, load(p + 2 * kLane + i));
    }
    a = shift(shift(static_cast<std::uint32_t>(a)) ^ static_cast<std::uint32_t>(b)) ^
        static_cast<std::uint32_t>(c);
  }
  for (; n >= 8; p += 8, n -= 8) a = _mm_crc32_u64(a, load(p));
  auto narrow = static_cast<std::uint32_t>(a);
  for (; n > 0; ++p, --n) narrow = _mm_crc32_u8(narrow, *p);
  return narrow;
}

bool HasCrcInstruction() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSE4_2) != 0;
}
#endif

// ---- Bytes -----------------------------------------------------------------------------------

void PutU32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                         static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.append(bytes, 4);
}

void PutU64(std::string& out, std::uint64_t v) {
  PutU32(out, static_cast<std::uint32_t>(v));
  PutU32(out, static_cast<std::uint32_t>(v >> 32));
}

void StoreU32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(v >> (8 * i));
}

std::uint32_t LoadU32(const char* at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(at[i]);
  return v;
}

std::uint64_t LoadU64(const char* at) {
  return LoadU32(at) | std::uint64_t{LoadU32(at + 4)} << 32;
}

// Writes `v` as LEB128 at `at`; the bytes used (at most 10).
std::size_t EncodeVarint(char* at, std::uint64_t v) {
  std::size_t n = 0;
  while (v >= 0x80) {
    at[n++] = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  at[n++] = static_cast<char>(v);
  return n;
}

void PutVarint(std::string& out, std::uint64_t v) {
  char bytes[10];
  out.append(bytes, EncodeVarint(bytes, v));
}

// Reads a LEB128 value at `pos`, moving past it. False when the bytes end first or it does not
// fit 64 bits.
bool GetVarint(std::string_view bytes, std::size_t& pos, std::uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= bytes.size()) return false;
    const auto byte = static_cast<unsigned char>(bytes[pos++]);
    if (shift == 63 && byte > 1) return false;
    v |= std::uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) return true;
  }
  return false;
}

std::uint64_t Zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t ToMs(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

Clock::time_point FromMs(std::int64_t ms) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(ms)));
}

std::string Header(std::string_view magic = kMagic) {
  std::string header(magic);
  PutU32(header, kVersion);
  PutU32(header, Crc32c(header));
  return header;
}

// Starts a record of `type` at the end of `out`; CloseRecordAt sets its length, SealRecords its
// checksum.
std::size_t OpenRecordAt(std::string& out, RecordType type) {
  const std::size_t at = out.size();
  out.append(8, '\0');
  out.push_back(static_cast<char>(type));
  return at;
}

void CloseRecordAt(std::string& out, std::size_t at) {
  StoreU32(out.data() + at + 4, static_cast<std::uint32_t>(out.size() - at - kRecordHeaderBytes));
}

// Sets the checksum of every record in `bytes` from `from` on, which holds whole records only.
void SealRecords(std::string& bytes, std::size_t from = 0) {
  for (std::size_t at = from; at + kRecordHeaderBytes <= bytes.size();) {
    const std::size_t length = LoadU32(bytes.data() + at + 4);
    const std::string_view covered(bytes.data() + at + 4, 5 + length);
    StoreU32(bytes.data() + at, Crc32c(covered));
    at += kRecordHeaderBytes + length;
  }
}

// ---- Reading ---------------------------------------------------------------------------------

// A record's payload: a varint cursor that fails rather than reads past the end.
struct Payload {
  std::string_view bytes;
  std::size_t pos = 0;

  bool AtEnd() const { return pos >= bytes.size(); }
  bool Varint(std::uint64_t& v) {
    if (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) {
      v = static_cast<unsigned char>(bytes[pos++]);  // lengths under 128, rows in order
      return true;
    }
    return GetVarint(bytes, pos, v);
  }
  bool Text(std::string_view& text) {
    std::uint64_t length = 0;
    if (!Varint(length) || length > bytes.size() - pos) return false;
    text = bytes.substr(pos, static_cast<std::size_t>(length));
    pos += static_cast<std::size_t>(length);
    return true;
  }
  // The row of a NewOpenIds entry after `previous`. Unsigned arithmetic: a damaged delta wraps
  // rather than overflows, and then fails the caller's check.
  bool Row(std::uint64_t previous, std::uint64_t& row) {
    std::uint64_t delta = 0;
    if (!Varint(delta)) return false;
    row = previous + 1 + (delta >> 1 ^ (~(delta & 1) + 1));
    return true;
  }
};

// What the first kHeaderBytes of `bytes` say of a file with `magic`: Complete when it is one of
// this version.
WorkFileOutcome HeaderOutcome(std::string_view bytes, std::string_view magic) {
  if (!bytes.starts_with(magic) || LoadU32(bytes.data() + 12) != Crc32c(bytes.substr(0, 12))) {
    return WorkFileOutcome::NotAWorkFile;
  }
  const std::uint32_t version = LoadU32(bytes.data() + 8);
  if (version == kVersion) return WorkFileOutcome::Complete;
  return version > kVersion ? WorkFileOutcome::NewerVersion : WorkFileOutcome::NotAWorkFile;
}

bool ReadTime(const char* at, Clock::time_point& time) {
  const auto ms = static_cast<std::int64_t>(LoadU64(at));
  if (ms < 0 || ms > kMaxTimeMs) return false;
  time = FromMs(ms);
  return true;
}

// What the bytes at the start of `data` hold as a record. `limit` bounds what the file holds from
// there; `more`: bytes after `data` may still come.
enum class RecordCheck {
  Whole,        // its checksum holds: `length` is its payload's
  NeedMore,     // it may yet be whole
  CutShort,     // it runs past the end of what the file holds
  BadChecksum,  // whole, but its checksum does not hold
};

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

bool IsListRecordType(unsigned char type) {
  return type >= kList && type <= kSummary;
}

}  // namespace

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
      case kList: {
        Clock::time_point created;
        if (payload.bytes.size() != 16 || !ReadTime(payload.bytes.data(), created)) return false;
        const std::uint64_t rows = LoadU64(payload.bytes.data() + 8);
        if (rows > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
        // A later list in the same file replaces the one before.
        BeginList(created, static_cast<long long>(rows), kRecordHeaderBytes + 16);
        book_.lostSinceList = 0;
        return true;
      }
      case kOriginals: {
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
      case kNewOpenIds: {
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
      case kExported:
        if (!stats_.hasList || payload.bytes.size() != 8) return false;
        Fill(Missing());
        newSinceExport_ = false;
        exported_ = true;
        sink_.Exported();
        return true;
      case kSummary: {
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
      default:
        return false;
    }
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

// ---- Files -----------------------------------------------------------------------------------

fs::path Child(const fs::path& folder, std::string_view name) {
  return folder / fs::path(std::u8string(name.begin(), name.end()));
}

// "YYYYMMDD-HHMMSS" of `time` in UTC.
std::string TimeName(Clock::time_point time) {
  const std::time_t seconds = Clock::to_time_t(time);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &seconds);
#else
  gmtime_r(&seconds, &parts);
#endif
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &parts);
  return name;
}

// `folder/<stem><suffix>.vendrel`, with "-2", "-3", ... after the suffix when taken.
fs::path FreeName(const fs::path& folder, const std::string& stem) {
  for (int n = 1;; ++n) {
    const std::string name =
        stem + (n > 1 ? "-" + std::to_string(n) : "") + std::string(kExtension);
    fs::path path = Child(folder, name);
    std::error_code error;
    if (!fs::exists(path, error) && !error) return path;
    if (n > 1000) return {};
  }
}

bool RenameFile(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  return ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// A rename or a new file lasts through a power cut once its folder is flushed too.
void SyncFolder([[maybe_unused]] const fs::path& folder) {
#ifndef _WIN32
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#endif
}

// Makes `folder` where it is missing (and the folders above it). One Vendrel makes is the user's
// alone, and so is an existing one when it is Vendrel's `own` (made before with looser rights);
// any other existing folder is used as it is. False when there is no folder; `private` false when
// its rights could not be set.
bool MakeFolder(const fs::path& folder, bool own, bool& made) {
  std::error_code error;
  const bool existed = fs::is_directory(folder, error);
  if (!existed) fs::create_directories(folder, error);
  if (!fs::is_directory(folder, error)) return false;
#ifdef _WIN32
  (void)own;
  made = true;
#else
  made = !(own || !existed) || ::chmod(folder.c_str(), 0700) == 0;
#endif
  return true;
}

// What VENDREL_DATA_DIR names, or empty.
fs::path EnvironmentFolder() {
#ifdef _WIN32
  if (const wchar_t* set = ::_wgetenv(L"VENDREL_DATA_DIR"); set != nullptr && *set != 0) {
    return fs::path(set);
  }
#else
  if (const char* set = std::getenv("VENDREL_DATA_DIR"); set != nullptr && *set != 0) {
    return fs::path(set);
  }
#endif
  return {};
}

// Rows are read again after this long, twice more, when the disk would not give them.
constexpr int kReadAttempts = 3;
constexpr std::chrono::milliseconds kReadRetryDelay{150};

std::uint64_t FollowerHash(std::string_view openId) {
  return std::hash<std::string_view>()(openId);
}

// The summary of an earlier list from its last record, or nothing when that is not a summary (a
// list moved there without one, a file from a later Vendrel).
std::optional<EarlierList> ReadSummary(const fs::path& file, std::uintmax_t size) {
  if (size < kHeaderBytes + kSummaryRecordBytes) return std::nullopt;
  std::FILE* stream = nullptr;
#ifdef _WIN32
  stream = ::_wfopen(file.c_str(), L"rb");
#else
  stream = std::fopen(file.c_str(), "rb");
#endif
  if (stream == nullptr) return std::nullopt;
  char head[kHeaderBytes];
  char tail[kSummaryRecordBytes];
  const bool read = std::fread(head, 1, sizeof head, stream) == sizeof head &&
                    std::fseek(stream, -static_cast<long>(sizeof tail), SEEK_END) == 0 &&
                    std::fread(tail, 1, sizeof tail, stream) == sizeof tail;
  std::fclose(stream);
  if (!read || std::string_view(head, sizeof head) != Header()) return std::nullopt;
  const std::string_view record(tail, sizeof tail);
  if (LoadU32(tail + 4) != kSummaryPayload || static_cast<unsigned char>(tail[8]) != kSummary ||
      Crc32c(record.substr(4)) != LoadU32(tail)) {
    return std::nullopt;
  }
  const char* payload = tail + kRecordHeaderBytes;
  const auto created = static_cast<std::int64_t>(LoadU64(payload));
  const auto replaced = static_cast<std::int64_t>(LoadU64(payload + 8));
  if (created < 0 || created > kMaxTimeMs || replaced < 0 || replaced > kMaxTimeMs) {
    return std::nullopt;
  }
  EarlierList list;
  list.file = file;
  list.created = FromMs(created);
  list.replaced = FromMs(replaced);
  list.rows = static_cast<long long>(LoadU64(payload + 16));
  list.newOpenIds = static_cast<long long>(LoadU64(payload + 24));
  list.unexported = (payload[32] & 1) != 0;
  list.exported = (payload[32] & 2) != 0;
  list.fileBytes = size;
  return list;
}

}  // namespace

std::uint32_t Crc32c(std::string_view bytes, std::uint32_t crc) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  crc = ~crc;
#if defined(__x86_64__)
  static const bool hardware = HasCrcInstruction();
  crc = hardware ? Crc32cHardware(p, bytes.size(), crc) : Crc32cSoftware(p, bytes.size(), crc);
#else
  crc = Crc32cSoftware(p, bytes.size(), crc);
#endif
  return ~crc;
}

std::uint32_t Crc32cPortable(std::string_view bytes, std::uint32_t crc) {
  return ~Crc32cSoftware(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), ~crc);
}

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

namespace {

// One FollowerTags record's followers, or false when its payload does not read as one.
bool ReadFollowerTags(std::string_view payload, std::vector<FollowerTags>& followers) {
  Payload in{payload};
  std::uint64_t count = 0;
  // Each follower takes at least 4 bytes: a bound that a damaged count cannot pass.
  if (!in.Varint(count) || count > payload.size() / 4) return false;
  followers.resize(static_cast<std::size_t>(count));
  for (FollowerTags& follower : followers) {
    std::uint64_t tags = 0;
    if (!in.Text(follower.openId) || follower.openId.empty() || in.AtEnd()) return false;
    const auto flags = static_cast<unsigned char>(payload[in.pos++]);
    if (flags > 3 || !in.Varint(tags) || tags > payload.size() - in.pos) return false;
    follower.following = (flags & 1) != 0;
    follower.tags.clear();
    for (std::uint64_t k = 0; k < tags; ++k) {
      if (in.AtEnd()) return false;
      const auto kind = static_cast<unsigned char>(payload[in.pos++]);
      std::string_view name;
      if (kind > static_cast<unsigned char>(TagKind::Star) || !in.Text(name) || name.empty()) {
        return false;
      }
      follower.tags.emplace_back(name, static_cast<TagKind>(kind));
    }
    if (!in.Text(follower.remark)) return false;
    follower.unionId = {};
    if ((flags & 2) != 0 && (!in.Text(follower.unionId) || follower.unionId.empty())) return false;
  }
  return in.AtEnd();
}

// One Blacklist record's page, or false when its payload does not read as one.
bool ReadBlacklist(std::string_view payload, std::vector<std::string_view>& openIds, bool& last) {
  Payload in{payload};
  std::uint64_t count = 0;
  if (in.AtEnd()) return false;
  const auto flags = static_cast<unsigned char>(payload[in.pos++]);
  // Each OPENID takes 2 bytes at least.
  if (flags > 1 || !in.Varint(count) || count > payload.size() / 2) return false;
  last = flags == 1;
  openIds.resize(static_cast<std::size_t>(count));
  for (std::string_view& openId : openIds) {
    if (!in.Text(openId) || openId.empty()) return false;
  }
  return in.AtEnd();
}

// One Given record's marks, or false when its payload does not read as one.
bool ReadGiven(std::string_view payload, std::vector<GivenMarks>& marks) {
  Payload in{payload};
  std::uint64_t count = 0;
  // Each follower takes at least 4 bytes.
  if (!in.Varint(count) || count > payload.size() / 4) return false;
  marks.resize(static_cast<std::size_t>(count));
  for (GivenMarks& mark : marks) {
    std::uint64_t tags = 0;
    if (!in.Text(mark.openId) || mark.openId.empty() || in.AtEnd()) return false;
    const auto flags = static_cast<unsigned char>(payload[in.pos++]);
    if (flags > 7 || !in.Varint(tags) || tags > payload.size() - in.pos) return false;
    mark.remarkGiven = (flags & 1) != 0;
    mark.remarkRefused = (flags & 2) != 0;
    mark.blacklistGiven = (flags & 4) != 0;
    mark.tags.resize(static_cast<std::size_t>(tags));
    for (std::string_view& name : mark.tags) {
      if (!in.Text(name) || name.empty()) return false;
    }
  }
  return in.AtEnd();
}

bool IsTagRecordType(unsigned char type) {
  return type == kFollowerTags || type == kBlacklist || type == kGiven;
}

// A record of the tags file read: its followers to `take`, its blacklist page to `blacklist`, its
// marks to `given`.
bool ReadTagRecord(unsigned char type, std::string_view payload,
                   std::vector<FollowerTags>& followers,
                   const std::function<void(const BlacklistPage&)>& blacklist,
                   const std::function<void(const GivenMarks&)>& given) {
  followers.clear();
  if (type == kFollowerTags) return ReadFollowerTags(payload, followers);
  if (type == kGiven) {
    std::vector<GivenMarks> marks;
    if (!ReadGiven(payload, marks)) return false;
    if (given) {
      for (const GivenMarks& mark : marks) given(mark);
    }
    return true;
  }
  std::vector<std::string_view> openIds;
  bool last = false;
  if (type != kBlacklist || !ReadBlacklist(payload, openIds, last)) return false;
  if (blacklist) blacklist(BlacklistPage{openIds, last});
  return true;
}

}  // namespace

TagFileStats ReadTagFile(std::string_view bytes,
                         const std::function<void(const FollowerTags&)>& take,
                         const std::function<void(const BlacklistPage&)>& blacklist,
                         const std::function<void(const GivenMarks&)>& given) {
  TagFileStats stats;
  if (bytes.size() < kHeaderBytes) {
    // Cut inside its header (or empty): ours, holding nothing.
    stats.outcome = std::string_view(Header(kTagMagic)).starts_with(bytes)
                        ? WorkFileOutcome::CutShort
                        : WorkFileOutcome::NotAWorkFile;
    stats.lostBytes = bytes.size();
    return stats;
  }
  const WorkFileOutcome header = HeaderOutcome(bytes, kTagMagic);
  if (header == WorkFileOutcome::NewerVersion) {
    stats.outcome = header;
    stats.lostBytes = bytes.size();
    return stats;
  }
  // Read as a work file is: past a damaged record (or header) to the next whose checksum holds.
  ReadBook book;
  long long records = 0;
  std::vector<FollowerTags> followers;
  for (std::size_t at = kHeaderBytes; at < bytes.size();) {
    const std::string_view data = bytes.substr(at);
    std::size_t length = 0;
    const RecordCheck check = book.Looking() && data.size() >= kRecordHeaderBytes &&
                                      !IsTagRecordType(static_cast<unsigned char>(data[8]))
                                  ? RecordCheck::BadChecksum
                                  : CheckRecord(data, data.size(), false, length);
    if (check != RecordCheck::Whole) {
      const std::size_t n =
          check == RecordCheck::CutShort && data.size() < kRecordHeaderBytes ? data.size() : 1;
      book.Lose(data.substr(0, n), check == RecordCheck::CutShort);
      at += n;
      continue;
    }
    const std::size_t whole = kRecordHeaderBytes + length;
    if (!ReadTagRecord(static_cast<unsigned char>(data[8]), data.substr(kRecordHeaderBytes, length),
                       followers, blacklist, given)) {
      book.LoseRecord(whole);
    } else {
      for (const FollowerTags& follower : followers) take(follower);
      stats.followers += static_cast<long long>(followers.size());
      ++records;
      book.Keep(at, whole);
    }
    at += whole;
  }
  const bool torn = book.EndsTorn();
  const bool headerDamaged = header != WorkFileOutcome::Complete;
  if (headerDamaged && records == 0) {
    stats.outcome = WorkFileOutcome::NotAWorkFile;
  } else if (headerDamaged || book.lostRecords > 0) {
    stats.outcome = WorkFileOutcome::Damaged;
  } else {
    stats.outcome = torn ? WorkFileOutcome::CutShort : WorkFileOutcome::Complete;
  }
  stats.lostRecords = book.lostRecords;
  stats.goodBytes = (headerDamaged ? 0 : kHeaderBytes) + book.keptBytes;
  stats.lostBytes = bytes.size() - stats.goodBytes;
  stats.readable = std::move(book.pieces);
  return stats;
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

fs::path DefaultWorkFolder() {
  if (fs::path set = EnvironmentFolder(); !set.empty()) return set;
#ifdef _WIN32
  PWSTR local = nullptr;
  fs::path folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
    folder = fs::path(local) / L"Vendrel";
  }
  ::CoTaskMemFree(local);
  return folder;
#else
  // The XDG rule: a relative XDG_DATA_HOME is ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return fs::path(data) / "vendrel";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* user = ::getpwuid(::getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return {};
  return fs::path(home) / ".local" / "share" / "vendrel";
#endif
}

fs::path MoveWorkFileAside(const fs::path& file, std::string_view what, const fs::path& folder) {
  const fs::path into = folder.empty() ? file.parent_path() : folder;
  const std::string stem =
      file.stem().string() + "-" + std::string(what) + "-" + TimeName(Clock::now());
  fs::path aside = FreeName(into, stem);
  if (aside.empty() || !RenameFile(file, aside)) return {};
  SyncFolder(into);
  if (into != file.parent_path()) SyncFolder(file.parent_path());
  return aside;
}

namespace {

// One follower of a FollowerTags record.
void PutFollowerTags(std::string& record, const FollowerTags& follower) {
  const auto text = [&](std::string_view bytes) {
    PutVarint(record, bytes.size());
    record.append(bytes);
  };
  text(follower.openId);
  record.push_back(
      static_cast<char>((follower.following ? 1 : 0) | (follower.unionId.empty() ? 0 : 2)));
  PutVarint(record, follower.tags.size());
  for (const auto& [name, kind] : follower.tags) {
    record.push_back(static_cast<char>(kind));
    text(name);
  }
  text(follower.remark);
  if (!follower.unionId.empty()) text(follower.unionId);
}

// One follower of a Given record.
void PutGivenMarks(std::string& record, const GivenMarks& marks) {
  const auto text = [&](std::string_view bytes) {
    PutVarint(record, bytes.size());
    record.append(bytes);
  };
  text(marks.openId);
  record.push_back(static_cast<char>((marks.remarkGiven ? 1 : 0) | (marks.remarkRefused ? 2 : 0) |
                                     (marks.blacklistGiven ? 4 : 0)));
  PutVarint(record, marks.tags.size());
  for (const std::string_view name : marks.tags) text(name);
}

// The payload of a Blacklist record.
void PutBlacklistPage(std::string& record, const BlacklistPage& page) {
  record.push_back(page.last ? '\1' : '\0');
  PutVarint(record, page.openIds.size());
  for (const std::string_view openId : page.openIds) {
    PutVarint(record, openId.size());
    record.append(openId);
  }
}

}  // namespace

// ---- The open file ---------------------------------------------------------------------------

// A file written at its end: new files are readable by the user alone. Also the folder's lock:
// held open (Windows: unshared; Linux: flock) for as long as one writer uses the folder.
class WorkFile::Output {
 public:
  enum class Mode { Create, Append, Lock };

  // `refused`, for a lock not taken: why.
  static std::unique_ptr<Output> Open(const fs::path& path, Mode mode,
                                      WorkFileProblem* refused = nullptr) {
    auto output = std::make_unique<Output>();
    const auto refuse = [&](WorkFileProblem why) {
      if (refused != nullptr) *refused = why;
      return nullptr;
    };
#ifdef _WIN32
    const DWORD share = mode == Mode::Lock ? 0 : FILE_SHARE_READ | FILE_SHARE_DELETE;
    const DWORD disposition = mode == Mode::Create   ? CREATE_ALWAYS
                              : mode == Mode::Append ? OPEN_EXISTING
                                                     : OPEN_ALWAYS;
    output->handle_ = ::CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output->handle_ == INVALID_HANDLE_VALUE) {
      return refuse(::GetLastError() == ERROR_SHARING_VIOLATION ? WorkFileProblem::InUse
                                                                : WorkFileProblem::NoRights);
    }
    LARGE_INTEGER end{};
    if (mode == Mode::Append && !::SetFilePointerEx(output->handle_, end, nullptr, FILE_END)) {
      return nullptr;
    }
#else
    const int flags = mode == Mode::Create   ? O_WRONLY | O_CREAT | O_TRUNC | O_APPEND
                      : mode == Mode::Append ? O_WRONLY | O_APPEND
                                             : O_RDWR | O_CREAT;
    output->fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (output->fd_ < 0) return refuse(WorkFileProblem::NoRights);
    if (::fchmod(output->fd_, 0600) != 0) return refuse(WorkFileProblem::NoRights);
    if (mode == Mode::Lock && ::flock(output->fd_, LOCK_EX | LOCK_NB) != 0) {
      // Held by another Vendrel, or a file system that has no locks.
      return refuse(errno == EWOULDBLOCK ? WorkFileProblem::InUse : WorkFileProblem::NoLocks);
    }
#endif
    return output;
  }

  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    Close();
  }

  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
      DWORD n = 0;
      const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), DWORD{1} << 30));
      if (!::WriteFile(handle_, bytes.data(), want, &n, nullptr) || n == 0) return false;
#else
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
#endif
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool Sync() {
#ifdef _WIN32
    return ::FlushFileBuffers(handle_) != 0;
#else
    return ::fsync(fd_) == 0;
#endif
  }

  // Cuts the file to `size` bytes; writes go on at its end.
  bool Truncate(std::uint64_t size) {
#ifdef _WIN32
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle_);
#else
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
#endif
  }

  bool Close() {
#ifdef _WIN32
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
#else
    if (fd_ < 0) return true;
    return ::close(std::exchange(fd_, -1)) == 0;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

// ---- The writer ------------------------------------------------------------------------------

namespace {

// Writes a whole file of records through a staging buffer, a piece at a time.
class RecordWriter {
 public:
  explicit RecordWriter(std::function<bool(std::string_view)> write,
                        std::string_view magic = kMagic)
      : write_(std::move(write)), staging_(Header(magic)), unsealed_(kHeaderBytes) {
    staging_.reserve(kStagingBytes + kRecordTarget);
  }

  // Starts a record of `type`; its payload goes at the end of the string returned.
  std::string& Begin(RecordType type) {
    End();
    open_ = OpenRecordAt(staging_, type);
    type_ = type;
    return staging_;
  }
  bool Has(RecordType type) const { return open_ != std::string::npos && type_ == type; }
  std::string& Payload() { return staging_; }
  std::size_t PayloadBytes() const { return staging_.size() - open_ - kRecordHeaderBytes; }
  void End() {
    if (open_ == std::string::npos) return;
    CloseRecordAt(staging_, open_);
    open_ = std::string::npos;
    if (staging_.size() >= kStagingBytes) Send();
  }
  // The rest written; false when any write failed.
  bool Finish() {
    End();
    Send();
    return ok_;
  }
  std::uint64_t Bytes() const { return sent_ + staging_.size(); }

 private:
  void Send() {
    SealRecords(staging_, unsealed_);
    if (ok_ && !staging_.empty()) ok_ = write_(staging_);
    sent_ += staging_.size();
    staging_.clear();
    unsealed_ = 0;
  }

  std::function<bool(std::string_view)> write_;
  std::string staging_;
  std::size_t unsealed_;  // where the records in staging_ begin
  std::size_t open_ = std::string::npos;
  RecordType type_ = kList;
  std::uint64_t sent_ = 0;
  bool ok_ = true;
};

bool IsUnreadable(WorkFileOutcome outcome) {
  return outcome == WorkFileOutcome::NotAWorkFile || outcome == WorkFileOutcome::NewerVersion ||
         outcome == WorkFileOutcome::ReadError;
}

// Feeds a file to a reader a piece at a time, so that reading back a list needs no copy of the
// whole file. False when it could not be opened or read to its end.
bool FeedFile(const fs::path& file, WorkFileReader& reader) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return false;
#ifdef _WIN32
  std::FILE* stream = ::_wfopen(file.c_str(), L"rb");
#else
  std::FILE* stream = std::fopen(file.c_str(), "rb");
#endif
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

// Reads `file` into `sink`, from its start again when the disk would not give all of it (a
// passing error); ReadError when it still would not.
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

// Takes what a list's summary needs and nothing else.
class CountingSink final : public WorkListSink {
 public:
  void List(Clock::time_point, long long, std::size_t) override {}
  void Originals(std::span<const std::string_view>) override {}
  // Without the texts a rewrite of the same value counts as a change.
  bool NewOpenIds(std::span<const RowNewOpenId> entries) override {
    return std::any_of(entries.begin(), entries.end(),
                       [](const RowNewOpenId& entry) { return !entry.text.empty(); });
  }
  void Exported() override {}
};

std::vector<EarlierList> ListEarlierIn(const fs::path& folder) {
  std::vector<EarlierList> lists;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const fs::path& file = entry.path();
    if (file.extension() != fs::path(kExtension) || !entry.is_regular_file(error)) continue;
    const std::uintmax_t size = entry.file_size(error);
    if (error) continue;
    if (std::optional<EarlierList> summary = ReadSummary(file, size)) {
      lists.push_back(std::move(*summary));
      continue;
    }
    // No summary (moved there without one): the whole file tells.
    EarlierList list;
    list.file = file;
    list.fileBytes = size;
    const fs::file_time_type written = entry.last_write_time(error);
    list.replaced = error ? Clock::time_point() : std::chrono::file_clock::to_sys(written);
    CountingSink sink;
    const WorkFileStats stats = ReadFile(file, sink);
    list.readable = stats.hasList && !IsUnreadable(stats.outcome);
    list.created = list.readable ? stats.created : list.replaced;
    list.rows = stats.rows;
    list.newOpenIds = stats.newOpenIdCount;
    list.unexported = stats.unexported;
    list.exported = stats.exported;
    // A file kept aside as it was, or one cut short: what of it could not be read.
    list.lostRecords = stats.lostRecords;
    list.lostBytes = stats.lostBytes;
    lists.push_back(std::move(list));
  }
  std::sort(lists.begin(), lists.end(), [](const EarlierList& a, const EarlierList& b) {
    return a.replaced != b.replaced ? a.replaced > b.replaced : a.file > b.file;
  });
  return lists;
}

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
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  const std::lock_guard file(fileMutex_);
  Drain(true);
  output_.reset();
  tags_.reset();
}

Clock::time_point WorkFile::Now() const {
  return options_.clock ? options_.clock() : Clock::now();
}

fs::path WorkFile::CurrentPath() const {
  return Child(folder_, kCurrentName);
}

std::uint64_t WorkFile::FileBytes() const {
  const std::lock_guard lock(bufferMutex_);
  return appendedBytes_;
}

std::uint64_t WorkFile::CompactBytes() const {
  const std::lock_guard lock(bufferMutex_);
  return compactBytes_;
}

bool WorkFile::PrepareFolder() {
  if (lock_) return true;
  // Rights only on what is Vendrel's: a folder VENDREL_DATA_DIR names is used as it is.
  bool folderPrivate = true;
  bool earlierPrivate = true;
  WorkFileProblem problem = WorkFileProblem::None;
  if (folder_.empty() || !MakeFolder(folder_, folder_ != EnvironmentFolder(), folderPrivate)) {
    problem = WorkFileProblem::NoFolder;
  } else if (!MakeFolder(Child(folder_, kEarlierFolder), true, earlierPrivate) || !folderPrivate ||
             !earlierPrivate) {
    problem = WorkFileProblem::NoRights;
  } else {
    lock_ = Output::Open(Child(folder_, "lock"), Output::Mode::Lock, &problem);
  }
  if (!lock_ && problem == WorkFileProblem::None) problem = WorkFileProblem::NoRights;
  folderProblem_ = lock_ ? WorkFileProblem::None : problem;
  if (!lock_) Fail(problem);
  return lock_ != nullptr;
}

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

bool WorkFile::Drain(bool sync) {
  bool tagsDue = false;
  {
    const std::lock_guard lock(bufferMutex_);
    CloseRecord();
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
  bool ok =
      WriteCompact(part, created_, rows, options_.list, exported, bytes) && RenameFile(part, next);
  if (ok && currentHolds_ != Held::This) {
    ok = RetireCurrent();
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
    buffer_.clear();
    openRecord_ = std::string::npos;
    return false;
  }
  unsynced_ = false;
  const std::lock_guard lock(bufferMutex_);
  listUnsaved_ = false;
  compactBytes_ = bytes;
  appendedBytes_ = bytes + buffer_.size();
  return true;
}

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

struct WorkFile::Adoption {
  std::vector<bool> hasNewOpenId;
  std::uint64_t compactBytes = 0;
};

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

std::vector<bool> WorkFile::MarkKept(std::vector<EarlierList>& lists) const {
  std::vector<bool> prune(lists.size(), false);
  const Clock::time_point limit = Now() - options_.keepDays;
  int newest = 0;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    EarlierList& list = lists[i];
    if (!list.readable) {
      list.kept = EarlierKept::Unreadable;
    } else if (list.lostRecords > 0 || list.lostBytes > 0) {
      list.kept = EarlierKept::Damaged;
    } else if (list.unexported) {
      list.kept = EarlierKept::Unexported;
    } else if (newest++ < options_.keepLists || list.replaced >= limit) {
      list.kept = EarlierKept::Newest;
    } else if (list.newOpenIds > 0 && HoldsTaggedFollower(list.file)) {
      list.kept = EarlierKept::Tags;
    } else {
      prune[i] = true;
    }
  }
  return prune;
}

bool WorkFile::HoldsTaggedFollower(const fs::path& file) const {
  if (tagged_.empty()) return false;
  if (taggedUnsorted_) {
    std::sort(tagged_.begin(), tagged_.end());
    tagged_.erase(std::unique(tagged_.begin(), tagged_.end()), tagged_.end());
    taggedUnsorted_ = false;
  }
  // Which restores the tags file still allows is not kept: a list that holds a new OPENID for a
  // follower whose tags were read may be the one it needs.
  class TaggedSink final : public WorkListSink {
   public:
    explicit TaggedSink(const std::vector<std::uint64_t>& tagged) : tagged_(tagged) {}
    void List(Clock::time_point, long long, std::size_t) override { originals_.clear(); }
    void Originals(std::span<const std::string_view> texts) override {
      for (const std::string_view text : texts) originals_.push_back(FollowerHash(text));
    }
    bool NewOpenIds(std::span<const RowNewOpenId> entries) override {
      for (const RowNewOpenId& entry : entries) {
        found = found || (!entry.text.empty() &&
                          std::binary_search(tagged_.begin(), tagged_.end(),
                                             originals_[static_cast<std::size_t>(entry.row)]));
      }
      return false;
    }
    void Exported() override {}
    bool found = false;

   private:
    const std::vector<std::uint64_t>& tagged_;
    std::vector<std::uint64_t> originals_;
  };
  TaggedSink sink(tagged_);
  const WorkFileStats read = ReadFile(file, sink);
  // One that cannot be read now is not pruned on a guess.
  return sink.found || read.outcome == WorkFileOutcome::ReadError;
}

void WorkFile::PruneEarlier() {
  // Pruning by count and age takes only lists whose new OPENIDs an export holds.
  std::vector<EarlierList> lists = ListEarlierIn(Child(folder_, kEarlierFolder));
  const std::vector<bool> prune = MarkKept(lists);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    std::error_code error;
    if (prune[i]) fs::remove(lists[i].file, error);
  }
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

bool WorkFile::CompactIfDue() {
  if (!options_.list) return false;
  {
    const std::lock_guard lock(bufferMutex_);
    if (!keeping_ || appendedBytes_ < kMinCompactBytes || appendedBytes_ <= 2 * compactBytes_) {
      return false;
    }
  }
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
  appendedBytes_ = bytes + buffer_.size();
  return true;
}

std::vector<EarlierList> WorkFile::EarlierLists() const {
  const std::lock_guard file(fileMutex_);
  std::vector<EarlierList> lists = ListEarlierIn(Child(folder_, kEarlierFolder));
  MarkKept(lists);
  return lists;
}

bool WorkFile::IsEarlier(const fs::path& file) const {
  std::error_code error;
  return file.parent_path().lexically_normal() ==
             Child(folder_, kEarlierFolder).lexically_normal() &&
         fs::is_regular_file(file, error);
}

RestoredList WorkFile::OpenEarlier(const EarlierList& earlier, WorkListSink& list) {
  const std::lock_guard file(fileMutex_);
  RestoredList refused;
  refused.outcome = RestoredList::Outcome::Unreadable;
  if (!PrepareFolder() || !IsEarlier(earlier.file)) return refused;
  Drain(true);  // the current list's last new OPENIDs go into its own file
  Adoption adoption;
  const WorkFileStats read = ReadInto(earlier.file, list, adoption);
  // One that holds no list stays where it is, and so does the current list.
  if (!read.hasList || IsUnreadable(read.outcome)) {
    refused.read = read;
    return refused;
  }
  if (!RetireCurrent() || !RenameFile(earlier.file, CurrentPath())) {
    Fail(WorkFileProblem::CannotMove);
    refused.read = read;
    refused.outcome = RestoredList::Outcome::Partial;
    return refused;
  }
  SyncFolder(folder_);
  RestoredList restored = TakeAsCurrent(read, adoption);
  if (output_) Settle();
  PruneEarlier();
  return restored;
}

bool WorkFile::DeleteEarlier(const EarlierList& earlier) {
  const std::lock_guard file(fileMutex_);
  std::error_code error;
  return IsEarlier(earlier.file) && fs::remove(earlier.file, error);
}

bool WorkFile::CopyReadable(const fs::path& from, Output& to,
                            std::span<const WorkFilePiece> readable) {
  if (!to.Write(Header())) return false;
#ifdef _WIN32
  std::FILE* stream = ::_wfopen(from.c_str(), L"rb");
#else
  std::FILE* stream = std::fopen(from.c_str(), "rb");
#endif
  if (stream == nullptr) return false;
  std::string piece(kPieceBytes, '\0');
  bool ok = true;
  for (auto it = readable.begin(); ok && it != readable.end(); ++it) {
    if (!it->made.empty()) {
      ok = to.Write(it->made);
      continue;
    }
#ifdef _WIN32
    ok = ::_fseeki64(stream, static_cast<__int64>(it->at), SEEK_SET) == 0;
#else
    ok = ::fseeko(stream, static_cast<off_t>(it->at), SEEK_SET) == 0;
#endif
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
