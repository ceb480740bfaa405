#pragma once

#include <map>
#include <string>

#include "app/conversion_outcome.h"

namespace vendrel {

// Rows a conversion run has dealt with, by outcome.
struct ConversionTally {
  long long rowsToDo = 0;
  long long converted = 0;
  long long notFollowing = 0;
  std::map<std::string, long long> failed;  // rows by reason (UTF-8, from FailureReason)

  void Count(const ConversionOutcome& outcome, long long rows = 1);
  long long RowsDone() const;
  long long FailedRows() const;
};

// The status line's texts, UTF-8.

// "1,234,567"
std::string GroupedNumber(long long n);
// Why a row was not converted, short: "网络失败", "平台繁忙（-1）", "平台错误（40003 invalid
// openid）".
std::string FailureReason(const ConversionOutcome& outcome);
// "完成：24,980 个新OPENID，14 个未关注原公众号，6 个网络失败"
std::string SummaryText(const ConversionTally& tally);
// Why a batch run stopped and what continues it (token, APPID, daily quota).
std::string StopText(const ConversionOutcome& outcome);
// A batch run waiting before it asks again: what for, how long, which attempt.
std::string WaitText(const ConversionOutcome& outcome, long long seconds, int attempt,
                     int attempts);

}  // namespace vendrel
