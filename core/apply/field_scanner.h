#pragma once

// The operator's file cut into fields and lines as it streams past (RFC 4180 quoting), each field
// that could be an OPENID handed to a handler, which may change it in the copy. Internal to
// apply/.

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/apply/file_units.h"

namespace vendrel::apply_file {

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
inline bool OpenIdLetter(unsigned unit) {
  return unit < 256 && kOpenIdLetters[unit];
}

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

}  // namespace vendrel::apply_file
