#pragma once

// Every errcode of the platform that Vendrel tells apart, by name, and what each does to a run:
// whether it stops the run, whether only the operator can mend it, whether it is one row's fault.
// The texts that word them are in texts/error_texts; this file decides.

#include "core/platform/call_outcome.h"

namespace vendrel::errcodes {

inline constexpr long long kBusy = -1;
// The token: wrong, invalid, missing, expired.
inline constexpr long long kInvalidCredential = 40001;
inline constexpr long long kInvalidToken = 40014;
inline constexpr long long kMissingToken = 41001;
inline constexpr long long kTokenExpired = 42001;
inline constexpr long long kInvalidOpenId = 40003;
// The token call's own: a wrong AppID, a wrong or frozen AppSecret.
inline constexpr long long kInvalidAppId = 40013;
inline constexpr long long kInvalidAppSecret = 40125;
inline constexpr long long kAppSecretFrozen = 40243;
inline constexpr long long kInvalidRemark = 40092;
// The calling address is not on the account's IP whitelist.
inline constexpr long long kIpNotWhitelisted = 40164;
// The follower list wants GET.
inline constexpr long long kRequireGetMethod = 43001;
inline constexpr long long kDailyQuota = 45009;
inline constexpr long long kMinuteQuota = 45011;
inline constexpr long long kAccountTagsFull = 45056;
inline constexpr long long kFollowerTagsFull = 45059;
inline constexpr long long kTagNameExists = 45157;
inline constexpr long long kTagNameTooLong = 45158;
inline constexpr long long kNoSuchTag = 45159;
inline constexpr long long kUnauthorized = 48001;
inline constexpr long long kNotAccountsOpenId = 49003;
// The original APPID: invalid, or not the one the new account was moved from.
inline constexpr long long kAppIdInvalid = 63178;
inline constexpr long long kAppIdNotRelated = 63183;
// The token call from an address the account's administrator has to confirm: waiting, needed,
// refused twice in 24 hours, refused within the hour.
inline constexpr long long kIpAwaitingConfirmation = 89501;
inline constexpr long long kIpNeedsConfirmation = 89503;
inline constexpr long long kIpRefusedTwiceInADay = 89506;
inline constexpr long long kIpRefusedWithinTheHour = 89507;

// A platform call that was answered with a redirect (3xx), which no call follows: the status
// stands as the call's errcode, and the texts name it ("平台地址重定向（HTTP 307）").
bool IsRedirectStatus(long long errcode);

// True for the codes nothing but the operator can mend (token, APPID, IP whitelist, daily
// quota, a redirect).
bool OnlyTheOperatorCanMend(long long errcode);

// A tag run: every further request would fail the same way until the operator acts (or, for the
// daily quota, a day passes).
bool StopsTheRun(const CallOutcome& call);
// The tag read: the same, and an account not authorized for the tag calls (48001), which every
// further read would meet too.
bool StopsTheTagRead(const CallOutcome& call);
// The tag restore's remarks: an account that may not set them (48001: they are for verified
// service accounts), so that none of the rest can be set either; and a remark the platform's own
// rule refuses (40092), not sent again.
bool SetsNoRemark(const CallOutcome& call);
bool RefusesTheRemark(const CallOutcome& call);

// An error one OPENID of a tag call brings on the whole call: asked for one by one, only that
// row fails.
bool OneRowsFault(const CallOutcome& call);

}  // namespace vendrel::errcodes

namespace vendrel {
using errcodes::IsRedirectStatus;
using errcodes::OnlyTheOperatorCanMend;
}  // namespace vendrel
