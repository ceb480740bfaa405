#include "core/platform/call_outcome.h"

#include "core/platform/errcodes.h"

#include <cmath>

#include "json/json_data.h"

namespace vendrel {
namespace {

constexpr std::string_view kNotFollowing = "ori_openid error";

// OPENIDs are short ASCII words; anything else in new_openid is not one, and a value accepted
// here is byte for byte what the reply holds.
bool LooksLikeOpenId(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (const char c : s) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

const std::string* StringMember(const JsonValue& object, std::string_view name) {
  const JsonValue* value = object.Member(name);
  return value != nullptr && value->IsString() ? &value->string : nullptr;
}

// The outcome of one item of result_list. A new OPENID counts only as the reply wrote it, without
// escapes: it must stand in `reply` at or after `cursor` (items come in the text's order), which
// then moves past it.
CallOutcome ItemOutcome(const JsonValue& item, std::string_view reply, std::size_t& cursor) {
  const std::string* newOpenId = StringMember(item, "new_openid");
  const std::string* errMsg = StringMember(item, "err_msg");
  CallOutcome outcome;
  if (newOpenId != nullptr && LooksLikeOpenId(*newOpenId) &&
      (errMsg == nullptr || *errMsg == "ok")) {
    const std::size_t at = reply.find(*newOpenId, cursor);
    if (at != std::string_view::npos) {
      cursor = at + newOpenId->size();
      outcome.kind = Outcome::Succeeded;
      outcome.newOpenId = *newOpenId;
      if (errMsg != nullptr) outcome.errmsg = *errMsg;
      return outcome;
    }
  }
  if (errMsg != nullptr && *errMsg == kNotFollowing) {
    outcome.kind = Outcome::NotFollowing;
    outcome.errmsg = *errMsg;
    return outcome;
  }
  outcome.kind = Outcome::PlatformError;
  outcome.errmsg = errMsg != nullptr ? *errMsg : "no new_openid";
  return outcome;
}

}  // namespace

CallOutcome OutcomeOfErrorCode(long long errcode, std::string_view errmsg) {
  CallOutcome outcome;
  outcome.errcode = errcode;
  outcome.errmsg = Text(errmsg);
  switch (errcode) {
    case errcodes::kInvalidCredential:
    case errcodes::kInvalidToken:
    case errcodes::kMissingToken:
    case errcodes::kTokenExpired:
      outcome.kind = Outcome::TokenRejected;
      break;
    case errcodes::kAppIdInvalid:
    case errcodes::kAppIdNotRelated:
      outcome.kind = Outcome::AppIdRejected;
      break;
    case errcodes::kBusy:
      outcome.kind = Outcome::Busy;
      break;
    case errcodes::kMinuteQuota:
      outcome.kind = Outcome::MinuteQuota;
      break;
    case errcodes::kDailyQuota:
      outcome.kind = Outcome::DailyQuota;
      break;
    default:
      outcome.kind = Outcome::PlatformError;
  }
  return outcome;
}

const CallOutcome& ConversionReply::OutcomeFor(std::string_view originalOpenId,
                                               std::size_t hint) const {
  static const CallOutcome missing{Outcome::PlatformError, {}, 0, "not in result_list"};
  if (wholeCall) return whole;
  if (hint < items.size() && items[hint].originalOpenId == originalOpenId) {
    return items[hint].outcome;
  }
  for (const ConversionReplyItem& item : items) {
    if (item.originalOpenId == originalOpenId) return item.outcome;
  }
  return missing;
}

ConversionReplyReader::ConversionReplyReader() : json_(std::make_unique<JsonDataReader>()) {}
ConversionReplyReader::~ConversionReplyReader() = default;

ConversionReply ConversionReplyReader::Read(std::string_view reply) {
  ConversionReply result;
  JsonValue root;
  if (!json_->Read(reply, root) || root.kind != JsonValue::Kind::Object) {
    result.wholeCall = true;  // NoReply: nothing came, or nothing readable
    if (!reply.empty()) result.whole.errmsg = "not JSON";
    return result;
  }
  const JsonValue* errcode = root.Member("errcode");
  const std::string* errmsg = StringMember(root, "errmsg");
  const std::string_view message = errmsg != nullptr ? std::string_view(*errmsg) : "";
  if (errcode != nullptr && errcode->kind == JsonValue::Kind::Number && errcode->number != 0) {
    const double code = errcode->number;
    // A code that is no integer the platform could mean is still an error, just an unknown one.
    const bool integral = std::isfinite(code) && std::abs(code) < 1e15 && std::trunc(code) == code;
    result.wholeCall = true;
    result.whole = OutcomeOfErrorCode(integral ? static_cast<long long>(code) : 0, message);
    if (!integral) result.whole.kind = Outcome::PlatformError;
    return result;
  }
  const JsonValue* list = root.Member("result_list");
  if (list == nullptr || list->kind != JsonValue::Kind::Array) {
    result.wholeCall = true;
    result.whole = OutcomeOfErrorCode(0, errmsg != nullptr ? message : "no result_list");
    return result;
  }
  result.items.reserve(list->elements.size());
  std::size_t cursor = 0;
  for (const JsonValue& item : list->elements) {
    const std::string* ori = StringMember(item, "ori_openid");
    if (ori == nullptr) continue;
    result.items.push_back({*ori, ItemOutcome(item, reply, cursor)});
  }
  return result;
}

}  // namespace vendrel
