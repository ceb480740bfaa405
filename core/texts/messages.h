#pragma once

#include <string_view>

#include "text/text.h"

namespace vendrel {

// The four messages the operator can see (UTF-8 here; the window shows them as they are).
inline constexpr std::string_view kMessageEnterOriginalToken = "请输入原公众号的token";
inline constexpr std::string_view kMessageWrongToken = "token输入错误";
inline constexpr std::string_view kMessageNoOpenIds = "请先获取或导入原OPENID数据！";
inline constexpr std::string_view kMessageNothingToExport = "无数据可导出！";

// A message as a text (GBK), ready for WindowPort::ShowMessage.
Text GbkMessageText(std::string_view utf8Message);

}  // namespace vendrel
