#include "core/apply/apply_to_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <type_traits>
#include <utility>

#include "core/storage/os_file.h"
#include "text/codepage.h"

namespace vendrel {
namespace {

// A field longer than this cannot be an OPENID, spaces around it and all: it is passed through
// without being held, so a cell of any length keeps memory flat.
constexpr std::size_t kMaxHeldUnits = 512;
// Fields past this in a line are copied, never looked at.
constexpr std::size_t kMaxColumns = 4096;
// The start a delimiter is guessed from.
constexpr std::size_t kSniffBytes = std::size_t{1} << 16;
constexpr std::size_t kReadBytes = std::size_t{1} << 20;
constexpr std::size_t kWriteBytes = std::size_t{1} << 20;
// LooksLikeOpenId's shortest.
constexpr std::size_t kShortestOpenId = 20;

bool IsWide(FileEncoding encoding) {
  return encoding == FileEncoding::Utf16Le || encoding == FileEncoding::Utf16Be;
}

std::size_t BomBytes(FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::Utf8WithBom:
      return 3;
    case FileEncoding::Utf16Le:
    case FileEncoding::Utf16Be:
      return 2;
    default:
      return 0;
  }
}

FileEncoding EncodingOfStart(std::string_view start) {
  if (start.starts_with("\xEF\xBB\xBF")) return FileEncoding::Utf8WithBom;
  if (start.starts_with("\xFF\xFE")) return FileEncoding::Utf16Le;
  if (start.starts_with("\xFE\xFF")) return FileEncoding::Utf16Be;
  return FileEncoding::Utf8;  // or GBK: told apart while reading it all
}

FileProblem ProblemOf(FileResult result) {
  switch (result) {
    case FileResult::Ok:
      return FileProblem::None;
    case FileResult::CannotOpen:
    case FileResult::NotRegularFile:
      return FileProblem::CannotOpen;
    case FileResult::TooLarge:
      return FileProblem::TooLarge;
    case FileResult::CannotRead:
      return FileProblem::CannotRead;
    case FileResult::CannotWrite:
      return FileProblem::CannotWrite;
    case FileResult::CannotReplace:
      return FileProblem::CannotReplace;
  }
  return FileProblem::CannotRead;
}

// Whether bytes, fed in pieces, are UTF-8 or else GBK, and whether any is NUL. Each check skips
// runs of ASCII eight bytes at a time and stops once it has failed.
class EightBitCheck {
 public:
  void Feed(std::string_view bytes) {
    if (!nul_ && std::memchr(bytes.data(), 0, bytes.size()) != nullptr) nul_ = true;
    // GBK is looked at only once the bytes are not UTF-8, from the piece where that showed: a
    // file in GBK shows it at its first Chinese character.
    if (utf8_) CheckUtf8(bytes);
    if (!utf8_ && gbk_) CheckGbk(bytes);
  }
  bool Text() const { return !nul_ && (Utf8() || (gbk_ && !gbkLead_)); }
  bool Utf8() const { return utf8_ && utf8Owed_ == 0; }
  bool Ascii() const { return ascii_; }

 private:
  static std::size_t SkipAscii(std::string_view bytes, std::size_t i) {
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    while (i + 8 <= bytes.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & kHigh) != 0) break;
      i += 8;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
  }
  static unsigned Byte(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
  }

  // Overlong forms and surrogates pass: this tells the file's encoding, it does not judge it.
  void CheckUtf8(std::string_view bytes) {
    std::size_t i = 0;
    for (; utf8Owed_ > 0 && i < bytes.size(); ++i, --utf8Owed_) {
      if ((Byte(bytes, i) & 0xC0) != 0x80) {
        utf8_ = false;
        return;
      }
    }
    for (i = SkipAscii(bytes, i); i < bytes.size(); i = SkipAscii(bytes, i)) {
      ascii_ = false;
      const unsigned lead = Byte(bytes, i++);
      const int more = lead >= 0xC2 && lead <= 0xDF   ? 1
                       : lead >= 0xE0 && lead <= 0xEF ? 2
                       : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                      : -1;
      if (more < 0) {
        utf8_ = false;
        return;
      }
      for (int k = 0; k < more; ++k, ++i) {
        if (i == bytes.size()) {
          utf8Owed_ = more - k;
          return;
        }
        if ((Byte(bytes, i) & 0xC0) != 0x80) {
          utf8_ = false;
          return;
        }
      }
    }
  }

  static bool GbkTrail(unsigned byte) { return byte >= 0x40 && byte != 0x7F && byte != 0xFF; }
  void CheckGbk(std::string_view bytes) {
    std::size_t i = 0;
    if (gbkLead_ && !bytes.empty()) {
      gbkLead_ = false;
      if (!GbkTrail(Byte(bytes, i++))) {
        gbk_ = false;
        return;
      }
    }
    for (i = SkipAscii(bytes, i); i < bytes.size(); i = SkipAscii(bytes, i)) {
      ascii_ = false;
      const unsigned lead = Byte(bytes, i++);
      if (lead < 0x81 || lead > 0xFE) {
        gbk_ = false;
        return;
      }
      if (i == bytes.size()) {
        gbkLead_ = true;
        return;
      }
      if (!GbkTrail(Byte(bytes, i++))) {
        gbk_ = false;
        return;
      }
    }
  }

  bool nul_ = false;
  bool utf8_ = true, gbk_ = true, ascii_ = true;
  int utf8Owed_ = 0;
  bool gbkLead_ = false;
};

// The input's units: bytes for the 8-bit encodings, code units for UTF-16 (a unit of any value,
// a lone surrogate too, goes back out as it came).
template <typename Unit>
struct Units;
template <>
struct Units<char> {
  static void Decode(std::string_view bytes, std::basic_string<char>& units, bool /*bigEndian*/) {
    units.assign(bytes);
  }
  static void Encode(std::basic_string_view<char> units, std::string& bytes, bool /*bigEndian*/) {
    bytes.append(units);
  }
};
template <>
struct Units<char16_t> {
  static void Decode(std::string_view bytes, std::u16string& units, bool bigEndian) {
    units.resize(bytes.size() / 2);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < units.size(); ++i) {
      const unsigned first = data[2 * i], second = data[2 * i + 1];
      units[i] = static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
    }
  }
  static void Encode(std::u16string_view units, std::string& bytes, bool bigEndian) {
    for (const char16_t unit : units) {
      const auto high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      bytes.push_back(bigEndian ? high : low);
      bytes.push_back(bigEndian ? low : high);
    }
  }
};

// A field as the scanner hands it over at its end.
template <typename Unit>
struct Field {
  std::size_t column = 0;
  long long record = 0;
  bool blankLine = false;  // the line is empty (nothing but its line end)
  // The trimmed cell, when it could be an OPENID (ASCII letters, digits, "-", "_"): its text and
  // its place among the field's units. Empty otherwise.
  std::string_view key;
  std::size_t coreBegin = 0, coreEnd = 0;
  bool quoted = false;
  // The field's units when it was short enough to be held (empty otherwise), quotes included.
  std::basic_string_view<Unit> units;
  std::size_t contentBegin = 0, contentEnd = 0;  // the cell's text among them, quotes aside
  std::size_t end = 0;                           // where the field ends, a CR of its line end aside
};

// The letters of an OPENID, by byte.
constexpr std::array<bool, 256> kOpenIdLetters = [] {
  std::array<bool, 256> letters{};
  for (int c = 0; c < 256; ++c) {
    letters[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                           (c >= '0' && c <= '9') || c == '-' || c == '_';
  }
  return letters;
}();
bool OpenIdLetter(unsigned unit) {
  return unit < 256 && kOpenIdLetters[unit];
}

// Where a copy's units go: encoded into a buffer that is written out in pieces; a long run of
// bytes goes to the file as it is.
template <typename Unit>
class UnitsOut {
 public:
  UnitsOut(SafeFileWriter& writer, bool bigEndian) : writer_(writer), bigEndian_(bigEndian) {
    buffer_.reserve(kWriteBytes + kMaxHeldUnits * 4);
  }
  bool Put(std::basic_string_view<Unit> units) {
    if constexpr (sizeof(Unit) == 1) {
      if (buffer_.empty() && units.size() >= kWriteBytes) return Write(units);
    }
    Units<Unit>::Encode(units, buffer_, bigEndian_);
    return buffer_.size() < kWriteBytes || Flush();
  }
  bool PutBytes(std::string_view bytes) {
    buffer_.append(bytes);
    return true;
  }
  bool Flush() {
    const bool ok = Write(buffer_);
    buffer_.clear();
    return ok;
  }
  bool Failed() const { return failed_; }

 private:
  bool Write(std::string_view bytes) {
    if (!failed_ && !writer_.Write(bytes)) failed_ = true;
    return !failed_;
  }
  SafeFileWriter& writer_;
  bool bigEndian_;
  std::string buffer_;
  bool failed_ = false;
};

// What a handler decided for a field: Replace puts `ascii` in place of its trimmed cell, Insert
// adds a cell after it (`ascii`, or with `header` the added column's header), quoted as the field
// is.
enum class Change { Keep, Replace, Insert };
struct Decision {
  Change change = Change::Keep;
  std::string_view ascii;  // lives while the handler's mapping does
  bool header = false;
};

// Cuts the units into fields and lines (RFC 4180 quoting; a quote opens a quoted field only as
// its first unit; text after a closing quote stays in the field) and copies them to `out` as they
// came, unless the handler changes a field. A piece's fields are handed to the handler together,
// so that it can look up all their keys at once: a lookup waits on memory, many wait together.
// `out` may be null: nothing is copied.
//
// The handler: Wants(column, record, units) says whether a field of that many units concerns it
// at all; Decide(fields, decisions) decides for those that do; Insertion(header) gives the
// delimiter (and header) of an added cell.
template <typename Unit>
class FieldScanner {
 public:
  using String = std::basic_string<Unit>;
  using View = std::basic_string_view<Unit>;

  FieldScanner(Unit delimiter, UnitsOut<Unit>* out) : delimiter_(delimiter), out_(out) {}

  // Feeds the next units; false when `out` failed.
  template <typename Handler>
  bool Feed(View units, Handler& handler) {
    std::size_t fieldStart = 0;  // in `units`; the field's earlier units are in held_
    std::size_t i = 0;
    const std::size_t n = units.size();
    Clear();
    while (i < n) {
      Unit unit = units[i];
      switch (state_) {
        case State::Start:
          if (unit == Unit('"')) {
            state_ = State::Quoted;
            ++i;
            continue;
          }
          state_ = State::Bare;
          [[fallthrough]];
        case State::Bare:
          i = BareEnd(units, i);
          if (i == n) continue;
          unit = units[i];
          break;
        case State::Quoted:
          i = units.find(Unit('"'), i);
          if (i == View::npos) i = n;
          if (i == n) continue;
          state_ = State::QuoteSeen;
          ++i;
          continue;
        case State::QuoteSeen:
          if (unit == Unit('"')) {
            state_ = State::Quoted;
            ++i;
            continue;
          }
          if (unit != delimiter_ && unit != Unit('\n')) {
            state_ = State::Bare;
            continue;
          }
          break;
      }
      // The field ends at units[i], a delimiter or a line end.
      if (!EndField(units, fieldStart, i, unit == Unit('\n'), handler)) return false;
      fieldStart = ++i;
    }
    if (!Settle(units, handler)) return false;
    // The field goes on in the next units: held while it may be an OPENID, else copied now.
    if (!Emit(units.substr(emitFrom_, fieldStart - emitFrom_))) return false;
    const View rest = units.substr(fieldStart);
    if (!overlong_ && held_.size() + rest.size() <= kMaxHeldUnits) {
      held_.append(rest);
    } else {
      if (!overlong_ && !Emit(held_)) return false;
      if (!Emit(rest)) return false;
      held_.clear();
      overlong_ = true;
    }
    return true;
  }

  // The end of the input: the last field, when the last line does not end in a line end.
  template <typename Handler>
  bool Finish(Handler& handler) {
    Clear();
    if (held_.empty() && !overlong_ && column_ == 0 && state_ == State::Start) return true;
    return EndField(View(), 0, 0, true, handler) && Settle(View(), handler);
  }

  long long Records() const { return record_; }

 private:
  enum class State { Start, Bare, Quoted, QuoteSeen };

  // Where a bare field that goes on at `i` ends: its delimiter, its line end, or the piece's end.
  // Bytes go eight at a time.
  std::size_t BareEnd(View units, std::size_t i) const {
    const std::size_t n = units.size();
    if constexpr (sizeof(Unit) == 1) {
      constexpr std::uint64_t kLow = 0x0101010101010101, kHigh = 0x8080808080808080;
      const std::uint64_t delimiters = kLow * static_cast<unsigned char>(delimiter_);
      const std::uint64_t lineEnds = kLow * static_cast<unsigned char>('\n');
      for (; i + 8 <= n; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, units.data() + i, 8);
        const std::uint64_t a = word ^ delimiters, b = word ^ lineEnds;
        const std::uint64_t hits = ((a - kLow) & ~a & kHigh) | ((b - kLow) & ~b & kHigh);
        // The lowest hit is exact (a borrow only marks bytes above a true one); bytes are in
        // memory order on the little-endian machines this runs on.
        if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
      }
    }
    while (i < n && units[i] != delimiter_ && units[i] != Unit('\n')) ++i;
    return i;
  }
  // A field of the piece that the handler is asked about.
  struct Place {
    std::size_t start = 0, end = 0;  // in the piece
    bool lineEnd = false;
    bool analysed = false;  // short enough to be held: Field has its cell
    bool carried = false;   // it began in an earlier piece: carried_ holds that part
    std::size_t keyAt = 0;  // its key in keys_
  };

  void Clear() {
    emitFrom_ = 0;
    places_.clear();
    fields_.clear();
    keys_.clear();
  }

  bool Emit(View part) { return out_ == nullptr || part.empty() || out_->Put(part); }

  template <typename Handler>
  bool EndField(View units, std::size_t fieldStart, std::size_t end, bool lineEnd,
                Handler& handler) {
    const std::size_t length = held_.size() + (end - fieldStart);
    if (!handler.Wants(column_, record_, length)) {
      // Held units come first: only the first field of a piece can have any.
      if (!held_.empty() && !Emit(held_)) return false;
    } else {
      Place place;
      place.start = fieldStart;
      place.end = end;
      place.lineEnd = lineEnd;
      Field<Unit>& field = fields_.emplace_back();
      field.column = column_;
      field.record = record_;
      if (!held_.empty()) {
        place.carried = true;
        carried_ = held_;
      }
      if (!overlong_ && length <= kMaxHeldUnits) {
        place.analysed = true;
        View whole = units.substr(fieldStart, end - fieldStart);
        if (place.carried) {
          joined_ = carried_;
          joined_.append(whole);
          whole = joined_;
        }
        place.keyAt = keys_.size();
        Analyse(whole, lineEnd, field);
      }
      places_.push_back(place);
    }
    held_.clear();
    overlong_ = false;
    state_ = State::Start;
    if (lineEnd) {
      column_ = 0;
      ++record_;
    } else {
      ++column_;
    }
    return true;
  }

  // The piece's fields decided together, then copied with what was decided.
  template <typename Handler>
  bool Settle(View units, Handler& handler) {
    if (places_.empty()) return true;
    for (std::size_t k = 0; k < places_.size(); ++k) {
      Field<Unit>& field = fields_[k];
      if (!places_[k].analysed) continue;
      field.key = std::string_view(keys_).substr(places_[k].keyAt, field.key.size());
      field.units = places_[k].carried
                        ? View(joined_)
                        : units.substr(places_[k].start, places_[k].end - places_[k].start);
    }
    decisions_.assign(places_.size(), Decision{});
    handler.Decide(std::span<const Field<Unit>>(fields_), std::span<Decision>(decisions_));
    if (out_ == nullptr) return true;
    for (std::size_t k = 0; k < places_.size(); ++k) {
      const Place& place = places_[k];
      const Field<Unit>& field = fields_[k];
      const Decision& decision = decisions_[k];
      if (decision.change == Change::Keep ||
          (!place.analysed && decision.change == Change::Replace)) {
        if (place.carried && !Emit(carried_)) return false;
        continue;
      }
      if (decision.change == Change::Insert) MakeInsertion(handler, field, decision);
      if (!place.analysed) {
        // A cell too long to hold: what is left of it goes out, the added cell after it.
        if (place.carried && !Emit(carried_)) return false;
        std::size_t cut = place.end;
        if (place.lineEnd && cut > emitFrom_ && units[cut - 1] == Unit('\r')) --cut;
        if (!Emit(units.substr(emitFrom_, cut - emitFrom_)) || !Emit(insertion_)) return false;
        emitFrom_ = cut;
        continue;
      }
      const View whole = field.units;
      if (!Emit(units.substr(emitFrom_, place.start - emitFrom_))) return false;
      if (decision.change == Change::Replace) {
        if (!Emit(whole.substr(0, field.coreBegin)) || !Emit(AsUnits(decision.ascii)) ||
            !Emit(whole.substr(field.coreEnd))) {
          return false;
        }
      } else if (!Emit(whole.substr(0, field.end)) || !Emit(insertion_) ||
                 !Emit(whole.substr(field.end))) {
        return false;
      }
      emitFrom_ = place.end;
    }
    return true;
  }

  // ASCII as the file's units.
  View AsUnits(std::string_view ascii) {
    if constexpr (sizeof(Unit) == 1) {
      return ascii;
    } else {
      replacement_.assign(ascii.begin(), ascii.end());
      return replacement_;
    }
  }

  template <typename Handler>
  void MakeInsertion(const Handler& handler, const Field<Unit>& field, const Decision& decision) {
    insertion_ = handler.insertDelimiter;
    if (field.quoted) insertion_.push_back(Unit('"'));
    insertion_ += decision.header ? View(handler.header) : AsUnits(decision.ascii);
    if (field.quoted) insertion_.push_back(Unit('"'));
  }

  void Analyse(View units, bool lineEnd, Field<Unit>& field) {
    field.units = units;
    std::size_t end = units.size();
    if (lineEnd && end > 0 && units[end - 1] == Unit('\r')) --end;
    field.end = end;
    field.blankLine = column_ == 0 && lineEnd && end == 0;
    std::size_t begin = 0;
    if (end > 0 && units[0] == Unit('"')) {
      // A quoted cell, its closing quote followed by spaces at most; a doubled quote inside
      // holds a quote, which no OPENID does.
      const std::size_t close = units.find(Unit('"'), 1);
      if (close == View::npos || close >= end) return;
      field.contentBegin = 1;
      field.contentEnd = close;
      field.quoted = true;
      for (std::size_t k = close + 1; k < end; ++k) {
        if (units[k] != Unit(' ')) {
          field.contentEnd = end;  // shown as it is, never matched
          return;
        }
      }
      begin = 1;
      end = close;
    } else {
      field.contentBegin = 0;
      field.contentEnd = end;
    }
    while (begin < end && units[begin] == Unit(' ')) ++begin;
    while (end > begin && units[end - 1] == Unit(' ')) --end;
    if (begin == end || end - begin > kLongestKey) return;
    for (std::size_t k = begin; k < end; ++k) {
      if (!OpenIdLetter(static_cast<std::make_unsigned_t<Unit>>(units[k]))) return;
    }
    if constexpr (sizeof(Unit) == 1) {
      keys_.append(units.data() + begin, end - begin);
    } else {
      for (std::size_t k = begin; k < end; ++k) keys_.push_back(static_cast<char>(units[k]));
    }
    // Its length only: the text is placed once the piece is scanned, as keys_ may move till then.
    field.key = std::string_view(keys_.data(), end - begin);
    field.coreBegin = begin;
    field.coreEnd = end;
  }

  static constexpr std::size_t kLongestKey = 128;

  Unit delimiter_;
  UnitsOut<Unit>* out_;
  State state_ = State::Start;
  String held_;
  bool overlong_ = false;
  std::size_t column_ = 0;
  long long record_ = 0;
  // This piece's fields for the handler.
  std::size_t emitFrom_ = 0;
  std::vector<Place> places_;
  std::vector<Field<Unit>> fields_;
  std::vector<Decision> decisions_;
  std::string keys_;
  String carried_, joined_;  // the one field of a piece that began in an earlier one
  String replacement_, insertion_;
};

// Reads `file` in pieces from just after its byte-order mark and feeds their units to `feed`; the
// bytes themselves (mark included) go to `bytes` first when it is set.
template <typename Unit>
FileProblem ReadUnits(FileReader& reader, FileEncoding encoding,
                      const std::function<bool(std::string_view)>& bytes,
                      const std::function<bool(std::basic_string_view<Unit>)>& feed) {
  const bool bigEndian = encoding == FileEncoding::Utf16Be;
  auto buffer = std::make_unique_for_overwrite<char[]>(kReadBytes);
  std::basic_string<Unit> units;
  std::size_t skip = BomBytes(encoding);
  std::size_t carried = 0;  // an odd byte of UTF-16, kept for the next piece
  for (;;) {
    const std::int64_t n = reader.Read(buffer.get() + carried, kReadBytes - carried);
    if (n < 0) return FileProblem::CannotRead;
    if (n == 0) break;
    std::string_view piece(buffer.get(), carried + static_cast<std::size_t>(n));
    if (bytes && !bytes(piece.substr(carried))) return FileProblem::CannotWrite;
    const std::size_t dropped = std::min(skip, piece.size());
    piece.remove_prefix(dropped);
    skip -= dropped;
    const std::size_t usable = sizeof(Unit) == 1 ? piece.size() : piece.size() & ~std::size_t{1};
    carried = piece.size() - usable;
    if constexpr (sizeof(Unit) == 1) {
      if (!feed(piece)) return FileProblem::CannotWrite;
    } else {
      Units<Unit>::Decode(piece.substr(0, usable), units, bigEndian);
      if (carried > 0) buffer[0] = piece.back();
      if (!feed(units)) return FileProblem::CannotWrite;
    }
  }
  if (carried > 0) return FileProblem::NotText;  // UTF-16 of an odd length
  return FileProblem::None;
}

// The delimiter from the file's first lines: the one that, outside quotes, each line has the
// same number of, tab before comma; else the one found more often; else none.
template <typename Unit>
char GuessDelimiter(std::basic_string_view<Unit> start, bool whole) {
  struct Count {
    char delimiter;
    long long total = 0;
    long long perLine = -1;
    bool same = true;
  };
  std::array<Count, 2> counts{{{'\t'}, {','}}};
  std::array<long long, 2> line{};
  bool quoted = false;
  int lines = 0;
  const auto endLine = [&] {
    for (std::size_t k = 0; k < counts.size(); ++k) {
      if (counts[k].perLine >= 0 && counts[k].perLine != line[k]) counts[k].same = false;
      counts[k].perLine = line[k];
      counts[k].total += line[k];
      line[k] = 0;
    }
    ++lines;
  };
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < start.size() && lines < 100; ++i) {
    const Unit unit = start[i];
    if (unit == Unit('"')) {
      quoted = !quoted;
    } else if (!quoted && unit == Unit('\n')) {
      if (i > lineStart + 1 || (i == lineStart + 1 && start[lineStart] != Unit('\r'))) endLine();
      lineStart = i + 1;
    } else if (!quoted) {
      if (unit == Unit('\t')) ++line[0];
      if (unit == Unit(',')) ++line[1];
    }
  }
  // The last line counts when the start is the whole file, or holds no whole line (a cell of
  // megabytes): else it may be cut short.
  if ((whole && lineStart < start.size() && !quoted) || lines == 0) endLine();
  for (const Count& count : counts) {
    if (count.total > 0 && count.same) return count.delimiter;
  }
  if (counts[0].total == 0 && counts[1].total == 0) return 0;
  return counts[0].total >= counts[1].total ? '\t' : ',';
}

// The survey's handler: counts each column and keeps the first line's cells as names.
template <typename Unit>
struct SurveyHandler {
  SurveyHandler(const OpenIdMapping& lookup, FileSurvey& into, std::size_t shortest)
      : mapping(lookup), survey(into), shortestKey(shortest) {}
  const OpenIdMapping& mapping;
  FileSurvey& survey;
  std::size_t shortestKey;
  std::vector<std::basic_string<Unit>> firstLine;
  bool firstLineHasOpenId = false;
  bool firstLineHasText = false;
  std::vector<std::string_view> keys;
  std::vector<OpenIdMapping::Found> found;
  std::basic_string<Unit> insertDelimiter, header;  // never inserted

  // A field shorter than any key is counted nowhere; the first line's are the names.
  bool Wants(std::size_t /*column*/, long long record, std::size_t units) const {
    return record == 0 || units >= shortestKey;
  }
  void Decide(std::span<const Field<Unit>> fields, std::span<Decision> /*decisions*/) {
    keys.clear();
    for (const Field<Unit>& field : fields) keys.push_back(field.key);
    found.resize(keys.size());
    mapping.FindMany(keys, found);
    for (std::size_t k = 0; k < fields.size(); ++k) Count(fields[k], found[k]);
  }
  void Count(const Field<Unit>& field, const OpenIdMapping::Found& known) {
    if (field.record == 0) {
      firstLine.emplace_back(
          field.units.substr(field.contentBegin, field.contentEnd - field.contentBegin));
      if (!field.blankLine && field.contentEnd > field.contentBegin) firstLineHasText = true;
    }
    if (field.key.empty()) return;
    const bool openId = known.known || LooksLikeOpenId(field.key);
    if (!openId) return;
    if (field.record == 0) firstLineHasOpenId = true;
    if (survey.columns.size() <= field.column) survey.columns.resize(field.column + 1);
    FileColumn& column = survey.columns[field.column];
    if (known.known) {
      ++column.originals;
      if (!known.newOpenId.empty()) ++column.withNew;
    } else {
      ++column.unknown;
    }
  }
};

std::string NameAsUtf8(const std::string& units, FileEncoding encoding) {
  return encoding == FileEncoding::Gbk ? GbkToUtf8(units) : units;
}
std::string NameAsUtf8(const std::u16string& units, FileEncoding /*encoding*/) {
  std::string utf8;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | c >> 6));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | c >> 12));
      utf8.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | c >> 18));
      utf8.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}

template <typename Unit>
void Survey(FileReader& reader, const std::filesystem::path& file, const OpenIdMapping& mapping,
            FileSurvey& survey) {
  // The delimiter from the start, then the whole file through the scanner.
  {
    FileReader start;
    if (start.OpenFile(file) != FileResult::Ok) {
      survey.problem = FileProblem::CannotRead;
      return;
    }
    std::basic_string<Unit> units;
    bool whole = false;
    std::string bytes;
    auto piece = std::make_unique_for_overwrite<char[]>(kSniffBytes);
    while (bytes.size() < kSniffBytes) {
      const std::int64_t n = start.Read(piece.get(), kSniffBytes - bytes.size());
      if (n < 0) {
        survey.problem = FileProblem::CannotRead;
        return;
      }
      if (n == 0) {
        whole = true;
        break;
      }
      bytes.append(piece.get(), static_cast<std::size_t>(n));
    }
    const std::string_view text = std::string_view(bytes).substr(BomBytes(survey.encoding));
    Units<Unit>::Decode(text.substr(0, sizeof(Unit) == 1 ? text.size() : text.size() & ~1U), units,
                        survey.encoding == FileEncoding::Utf16Be);
    survey.delimiter = GuessDelimiter<Unit>(units, whole);
  }
  EightBitCheck check;
  bool nul16 = false;
  FieldScanner<Unit> scanner(static_cast<Unit>(survey.delimiter), nullptr);
  SurveyHandler<Unit> handler{mapping, survey, std::min(mapping.Shortest(), kShortestOpenId)};
  const FileProblem read = ReadUnits<Unit>(
      reader, survey.encoding,
      [&](std::string_view bytes) {
        if constexpr (sizeof(Unit) == 1) check.Feed(bytes);
        return true;
      },
      [&](std::basic_string_view<Unit> units) {
        if constexpr (sizeof(Unit) == 2) {
          if (units.find(char16_t{0}) != std::u16string_view::npos) nul16 = true;
        }
        return scanner.Feed(units, handler);
      });
  if (read != FileProblem::None) {
    survey.problem = read;
    return;
  }
  scanner.Finish(handler);
  if constexpr (sizeof(Unit) == 1) {
    if (!check.Text()) {
      survey.problem = FileProblem::NotText;
      return;
    }
    // Without a byte-order mark: UTF-8 when it reads as UTF-8. ASCII alone reads as both; it is
    // taken for GBK, as Excel and WPS on Chinese Windows read such a file (which matters only for
    // an added column's header).
    if (survey.encoding == FileEncoding::Utf8 && (!check.Utf8() || check.Ascii())) {
      survey.encoding = FileEncoding::Gbk;
    }
  } else if (nul16) {
    survey.problem = FileProblem::NotText;
    return;
  }
  survey.records = scanner.Records();
  survey.header = survey.records > 1 && handler.firstLineHasText && !handler.firstLineHasOpenId;
  if (survey.columns.size() < handler.firstLine.size()) {
    survey.columns.resize(std::min(handler.firstLine.size(), kMaxColumns));
  }
  if (survey.header) {
    for (std::size_t k = 0; k < survey.columns.size() && k < handler.firstLine.size(); ++k) {
      survey.columns[k].name = NameAsUtf8(handler.firstLine[k], survey.encoding);
    }
  }
}

// The conversion's handler.
template <typename Unit>
struct ApplyHandler {
  ApplyHandler(const OpenIdMapping& lookup, const FileSurvey& file, const ApplyOptions& how,
               ApplyResult& into)
      : mapping(lookup), survey(file), options(how), result(into) {}
  const OpenIdMapping& mapping;
  const FileSurvey& survey;
  const ApplyOptions& options;
  ApplyResult& result;
  std::vector<bool> chosen;
  std::basic_string<Unit> insertDelimiter;  // before an added cell
  std::basic_string<Unit> header;           // the added column's header, in the file's encoding
  OpenIdMapping unknown;                    // as a set, in order
  std::vector<std::string_view> keys;
  std::vector<OpenIdMapping::Found> found;

  bool Wants(std::size_t column, long long /*record*/, std::size_t /*units*/) const {
    return column < chosen.size() && chosen[column];
  }
  void Decide(std::span<const Field<Unit>> fields, std::span<Decision> decisions) {
    keys.clear();
    for (const Field<Unit>& field : fields) {
      const bool headerLine = survey.header && field.record == 0;
      keys.push_back(headerLine ? std::string_view() : field.key);
    }
    found.resize(keys.size());
    mapping.FindMany(keys, found);
    for (std::size_t k = 0; k < fields.size(); ++k)
      decisions[k] = DecideOne(fields[k], found[k], keys[k]);
  }
  Decision DecideOne(const Field<Unit>& field, const OpenIdMapping::Found& known,
                     std::string_view key) {
    if (field.blankLine) return {};
    std::string_view newOpenId;
    if (!key.empty()) {
      if (known.known && !known.newOpenId.empty()) {
        ++result.replaced;
        newOpenId = known.newOpenId;
      } else if (known.known) {
        ++result.withoutNew;
      } else if (LooksLikeOpenId(key)) {
        ++result.unknown;
        if (options.collectUnknown) unknown.Add(key, {});
      }
    }
    if (options.way == ApplyWay::Replace) {
      if (newOpenId.empty()) return {};
      return {Change::Replace, newOpenId, false};
    }
    return {Change::Insert, newOpenId, survey.header && field.record == 0};
  }
};

std::basic_string<char> HeaderUnits(FileEncoding encoding, char) {
  return encoding == FileEncoding::Gbk ? Utf8ToGbk(kAddedColumnHeader)
                                       : std::string(kAddedColumnHeader);
}
std::u16string HeaderUnits(FileEncoding, char16_t) {
  std::u16string units;
  for (const char c : std::string_view("OPENID")) units.push_back(static_cast<char16_t>(c));
  return u"\u65B0" + units;  // 新
}

template <typename Unit>
ApplyResult Apply(FileReader& reader, SafeFileWriter& writer, const FileSurvey& survey,
                  const OpenIdMapping& mapping, const ApplyOptions& options) {
  ApplyResult result;
  UnitsOut<Unit> out(writer, survey.encoding == FileEncoding::Utf16Be);
  FieldScanner<Unit> scanner(static_cast<Unit>(survey.delimiter), &out);
  ApplyHandler<Unit> handler(mapping, survey, options, result);
  for (const std::size_t column : options.columns) {
    if (column >= kMaxColumns) continue;
    if (handler.chosen.size() <= column) handler.chosen.resize(column + 1);
    handler.chosen[column] = true;
  }
  // One value a line gains a column: a comma for CSV, a tab for other text.
  handler.insertDelimiter.push_back(
      static_cast<Unit>(survey.delimiter != 0 ? survey.delimiter : '\t'));
  handler.header = HeaderUnits(survey.encoding, Unit{});
  // The byte-order mark goes out as it came.
  std::size_t bomLeft = BomBytes(survey.encoding);
  const FileProblem read = ReadUnits<Unit>(
      reader, survey.encoding,
      [&](std::string_view bytes) {
        const std::size_t take = std::min(bytes.size(), bomLeft);
        bomLeft -= take;
        return take == 0 || out.PutBytes(bytes.substr(0, take));
      },
      [&](std::basic_string_view<Unit> units) { return scanner.Feed(units, handler); });
  if (read != FileProblem::None) {
    result.problem = out.Failed() ? FileProblem::CannotWrite : read;
    return result;
  }
  if (!scanner.Finish(handler) || !out.Flush()) {
    result.problem = FileProblem::CannotWrite;
    return result;
  }
  if (options.collectUnknown) {
    result.unknownOpenIds.reserve(handler.unknown.Size());
    handler.unknown.Visit([&](std::string_view openId, std::string_view) {
      result.unknownOpenIds.emplace_back(openId);
    });
  }
  return result;
}

}  // namespace

FileSurvey SurveyFile(const std::filesystem::path& file, const OpenIdMapping& mapping) {
  FileSurvey survey;
  FileReader reader;
  if (const FileResult opened = reader.OpenFile(file); opened != FileResult::Ok) {
    survey.problem = ProblemOf(opened);
    return survey;
  }
  survey.bytes = reader.Size();
  char start[3] = {};
  {
    FileReader first;
    std::int64_t have = 0;
    if (first.OpenFile(file) == FileResult::Ok) {
      while (have < 3) {
        const std::int64_t n = first.Read(start + have, static_cast<std::size_t>(3 - have));
        if (n <= 0) break;
        have += n;
      }
    }
    survey.encoding = EncodingOfStart(std::string_view(start, static_cast<std::size_t>(have)));
  }
  if (IsWide(survey.encoding)) {
    Survey<char16_t>(reader, file, mapping, survey);
  } else {
    Survey<char>(reader, file, mapping, survey);
  }
  if (survey.problem != FileProblem::None) survey.columns.clear();
  return survey;
}

std::vector<std::size_t> ColumnsWithOriginals(const FileSurvey& survey) {
  std::vector<std::size_t> columns;
  for (std::size_t k = 0; k < survey.columns.size(); ++k) {
    if (survey.columns[k].originals > 0) columns.push_back(k);
  }
  return columns;
}

ApplyResult ApplyMappingToFile(const std::filesystem::path& input,
                               const std::filesystem::path& output, const FileSurvey& survey,
                               const OpenIdMapping& mapping, const ApplyOptions& options) {
  ApplyResult result;
  if (survey.problem != FileProblem::None) {
    result.problem = survey.problem;
    return result;
  }
  FileReader reader;
  if (const FileResult opened = reader.OpenFile(input); opened != FileResult::Ok) {
    result.problem = ProblemOf(opened);
    return result;
  }
  // Room for the copy, an added column's cells included, before a byte is written.
  std::uintmax_t needed = reader.Size();
  if (options.way == ApplyWay::AddColumn) {
    const std::uintmax_t unit = IsWide(survey.encoding) ? 2 : 1;
    needed += static_cast<std::uintmax_t>(survey.records) * options.columns.size() * 67 * unit;
  }
  std::error_code error;
  const std::filesystem::path folder =
      output.has_parent_path() ? output.parent_path() : std::filesystem::path(".");
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  if (!error && space.available < needed) {
    result.problem = FileProblem::TooLarge;
    return result;
  }
  SafeFileWriter writer(output);
  if (const FileResult started = writer.Start(); started != FileResult::Ok) {
    result.problem = FileProblem::CannotWrite;
    return result;
  }
  result = IsWide(survey.encoding) ? Apply<char16_t>(reader, writer, survey, mapping, options)
                                   : Apply<char>(reader, writer, survey, mapping, options);
  if (result.problem != FileProblem::None) return result;  // the writer removes its file
  if (const FileResult finished = writer.Finish(); finished != FileResult::Ok) {
    result.problem = ProblemOf(finished);
  }
  return result;
}

std::filesystem::path ConvertedCopyPath(const std::filesystem::path& input) {
  std::filesystem::path copy = input;
  const std::u8string mark = u8".新OPENID";
  copy.replace_filename(input.stem().u8string() + mark + input.extension().u8string());
  return copy;
}

}  // namespace vendrel
