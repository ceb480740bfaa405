#pragma once

// The operator's own files, as the tests of 转换文件中的OPENID… make them: texts in any of the
// encodings their files come in, and a member list of a shop or CRM.
#include <functional>
#include <string>
#include <string_view>

#include "core/apply/apply_to_file.h"
#include "text/codepage.h"

namespace vendrel::testing {

// UTF-8 to the file's bytes (no byte-order mark: MarkOf gives it).
inline std::string EncodeAs(std::string_view utf8, FileEncoding encoding) {
  if (encoding == FileEncoding::Gbk) return Utf8ToGbk(utf8);
  if (encoding != FileEncoding::Utf16Le && encoding != FileEncoding::Utf16Be) {
    return std::string(utf8);
  }
  std::string bytes;
  const auto unit = [&](unsigned u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += encoding == FileEncoding::Utf16Be ? std::string{high, low} : std::string{low, high};
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i++]);
    const int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    unsigned cp = more == 0 ? c : c & (0x3F >> more);
    for (int k = 0; k < more; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return bytes;
}

inline std::string MarkOf(FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::Utf8WithBom:
      return "\xEF\xBB\xBF";
    case FileEncoding::Utf16Le:
      return "\xFF\xFE";
    case FileEncoding::Utf16Be:
      return "\xFE\xFF";
    default:
      return "";
  }
}

// A member list: the header 会员编号,昵称,openid,积分 (tab-separated when `delimiter` is a tab),
// then `rows` members, the OPENID of member i `openIdOf(i)`; CR LF line ends, as Excel writes.
inline std::string MemberFile(int rows, const std::function<std::string(int)>& openIdOf,
                              FileEncoding encoding, char delimiter = ',') {
  const std::string d(1, delimiter);
  std::string utf8 = "会员编号" + d + "昵称" + d + "openid" + d + "积分\r\n";
  for (int i = 0; i < rows; ++i) {
    utf8 += std::to_string(100000 + i) + d + "会员" + std::to_string(i) + "号" + d + openIdOf(i) +
            d + std::to_string(i % 977) + "\r\n";
  }
  return MarkOf(encoding) + EncodeAs(utf8, encoding);
}

}  // namespace vendrel::testing
