#include "core/platform/errcodes.h"

namespace vendrel::errcodes {

bool IsRedirectStatus(long long errcode) {
  return errcode >= 300 && errcode <= 399;
}

bool OnlyTheOperatorCanMend(long long errcode) {
  if (IsRedirectStatus(errcode)) return true;
  switch (errcode) {
    case kInvalidCredential:
    case kInvalidToken:
    case kMissingToken:
    case kTokenExpired:
    case kIpNotWhitelisted:
    case kAppIdInvalid:
    case kAppIdNotRelated:
    case kDailyQuota:
      return true;
    default:
      return false;
  }
}

bool StopsTheRun(const CallOutcome& call) {
  return call.kind == Outcome::TokenRejected || call.kind == Outcome::DailyQuota ||
         call.errcode == kIpNotWhitelisted || IsRedirectStatus(call.errcode);
}

bool StopsTheTagRead(const CallOutcome& call) {
  return StopsTheRun(call) || call.errcode == kUnauthorized;
}

bool SetsNoRemark(const CallOutcome& call) {
  return call.errcode == kUnauthorized;
}

bool RefusesTheRemark(const CallOutcome& call) {
  return call.errcode == kInvalidRemark;
}

bool OneRowsFault(const CallOutcome& call) {
  return call.errcode == kInvalidOpenId || call.errcode == kNotAccountsOpenId ||
         call.errcode == kFollowerTagsFull;
}

}  // namespace vendrel::errcodes
