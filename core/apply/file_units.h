#pragma once

// How the operator's file is read and its copy written, for the survey and the conversion alike:
// the encoding told from the start and from all of its bytes, the units (bytes, or UTF-16 code
// units) read in pieces, and the copy's units written out in pieces. Internal to apply/.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/apply/apply_to_file.h"
#include "core/storage/os_file.h"

namespace vendrel::apply_file {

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

bool IsWide(FileEncoding encoding);
std::size_t BomBytes(FileEncoding encoding);
FileEncoding EncodingOfStart(std::string_view start);
FileProblem ProblemOf(FileResult result);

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

}  // namespace vendrel::apply_file
