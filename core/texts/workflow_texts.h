#pragma once

// The workflows' own sentences that no other texts file holds: a page of the follower fetch that
// failed, a conversion item the platform did not confirm, the token dialog's missing fields, the
// tags the store had no room for at start, and why Vendrel does not come back after Windows
// restarts. UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace vendrel {

// A page of the follower list that was not JSON.
inline constexpr std::string_view kFetchReplyNotJson = "回复不是JSON";
// Why page `pageNumber` of the fetch failed; the first page is not named.
std::string FetchPageFailedReason(int pageNumber, const std::string& reason);

// The one-row conversion's reason for an item without err_msg "ok", in the place of the
// platform's message.
inline constexpr std::string_view kItemNotConfirmed = "err_msg not ok";

// The token dialog's 获取 with an empty field.
inline constexpr std::string_view kTokenDialogEnterAppId = "请输入AppID";
inline constexpr std::string_view kTokenDialogEnterAppSecret = "请输入AppSecret";

// After the status text of the list read back at start: `notKept` followers' tags did not fit
// the tag table.
std::string TagsNotKeptNote(long long notKept);

// Why Vendrel will not come back by itself after Windows restarts for updates: its arguments are
// `characters` long, more than the `allowed` Windows keeps; or Windows refused them
// (`characters` 0).
std::string RestartNotKeptText(std::size_t characters, std::size_t allowed);

}  // namespace vendrel
