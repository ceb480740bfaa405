#include "text/codepage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vendrel {
namespace {

constexpr unsigned kLeadFirst = 0x81, kLeadLast = 0xFE, kTrailFirst = 0x40, kTrailLast = 0xFE;
constexpr unsigned kTrailCount = kTrailLast - kTrailFirst + 1;
constexpr char32_t kReplacement = 0xFFFD;

// The system's own GBK: one double-byte code at a time, 0 where the system has no character.
#ifdef _WIN32
class SystemGbk {
 public:
  char16_t Decode(unsigned lead, unsigned trail) const {
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    wchar_t out[2] = {};
    // Named, never CP_ACP: the default ANSI code page may be another one (1252 under Wine with a
    // UTF-8 locale).
    constexpr UINT kGbkCodePage = 936;
    const int n = ::MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, in, 2, out, 2);
    return n == 1 ? static_cast<char16_t>(out[0]) : 0;
  }
};
#else
class SystemGbk {
 public:
  SystemGbk() : cd_(iconv_open("UTF-16LE", "GBK")) {}
  ~SystemGbk() {
    if (ok()) iconv_close(cd_);
  }
  SystemGbk(const SystemGbk&) = delete;
  SystemGbk& operator=(const SystemGbk&) = delete;

  char16_t Decode(unsigned lead, unsigned trail) const {
    if (!ok()) return 0;
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[4] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = 2, outLeft = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return 0;
    if (outLeft != 2) return 0;  // not a single BMP character
    return static_cast<char16_t>(out[0] | (out[1] << 8));
  }

 private:
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv's documented failure value
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};
#endif

// Both directions of the double-byte half of GBK, read once from the system. Lookups then cost an
// array access, and the system's state and error handling stay out of the hot path. Encoding is
// the inverse of decoding, so every code written reads back as the same character.
struct GbkTables {
  std::vector<char16_t> decode;       // [(lead - 0x81) * kTrailCount + trail - 0x40] -> code point
  std::vector<std::uint16_t> encode;  // code point (BMP) -> lead << 8 | trail

  GbkTables()
      : decode(std::size_t{kLeadLast - kLeadFirst + 1} * kTrailCount, 0), encode(0x10000, 0) {
    const SystemGbk system;
    for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
      for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
        if (trail == 0x7F) continue;
        const char16_t cp = system.Decode(lead, trail);
        if (cp < 0x80 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
        decode[(lead - kLeadFirst) * kTrailCount + (trail - kTrailFirst)] = cp;
        if (encode[cp] == 0) encode[cp] = static_cast<std::uint16_t>(lead << 8 | trail);
      }
    }
  }
};

const GbkTables& Tables() {
  static const GbkTables tables;
  return tables;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at `i` (strict: no overlongs, no code points past U+10FFFF).
// Surrogates are returned as they are, for the caller to pair. Returns U+FFFD and advances one byte
// on anything malformed.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  int extra;
  char32_t cp;
  char32_t min;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    if (i + static_cast<std::size_t>(k) >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF) {
    ++i;
    return kReplacement;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  const GbkTables& t = Tables();
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  for (std::size_t i = 0; i < gbk.size();) {
    const unsigned char lead = static_cast<unsigned char>(gbk[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    if (lead >= kLeadFirst && lead <= kLeadLast && i + 1 < gbk.size()) {
      const unsigned char trail = static_cast<unsigned char>(gbk[i + 1]);
      if (trail >= kTrailFirst && trail <= kTrailLast) {
        const char16_t cp = t.decode[(lead - kLeadFirst) * kTrailCount + (trail - kTrailFirst)];
        if (cp != 0) {
          AppendUtf8(out, cp);
          i += 2;
          continue;
        }
      }
    }
    // Only the bad byte is lost: an ASCII byte after it still reads as itself.
    AppendUtf8(out, kReplacement);
    ++i;
  }
  return out;
}

Text Utf8ToGbk(std::string_view utf8) {
  const GbkTables& t = Tables();
  Text out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    char32_t cp = DecodeUtf8(utf8, i);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // CESU-8: a high surrogate followed by a low one is one character.
      std::size_t j = i;
      const char32_t low = j < utf8.size() ? DecodeUtf8(utf8, j) : kReplacement;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i = j;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else {
        cp = kReplacement;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    const std::uint16_t code = cp < 0x10000 ? t.encode[cp] : 0;
    if (code != 0) {
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    } else {
      out.push_back('?');
    }
  }
  return out;
}

}  // namespace vendrel
