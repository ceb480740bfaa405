#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vendrel {

class JsonDataReader;

// What a platform call's reply means: for a conversion, for one OPENID or for the whole call; for
// any other call, for the call.
enum class Outcome {
  Succeeded,      // the call did what it was asked; for a conversion, the new OPENID
  NotFollowing,   // the item's err_msg "ori_openid error"
  TokenRejected,  // 40001, 40014, 41001, 42001
  AppIdRejected,  // 63178, 63183
  Busy,           // -1
  MinuteQuota,    // 45011
  DailyQuota,     // 45009
  PlatformError,  // any other error: its errcode and errmsg
  NoReply,        // network failure, empty or non-JSON body
};

struct CallOutcome {
  Outcome kind = Outcome::NoReply;
  Text newOpenId;  // a conversion that Succeeded only; printable ASCII, never empty
  long long errcode = 0;
  Text errmsg;  // UTF-8, as the platform wrote it (an item's err_msg for items, "ok" if converted)
};

// The outcome of a whole-call errcode (non-zero) and its errmsg.
CallOutcome OutcomeOfErrorCode(long long errcode, std::string_view errmsg);

struct ConversionReplyItem {
  Text originalOpenId;  // ori_openid, as the reply names it
  CallOutcome outcome;
};

// A reply read whole: either one outcome for the call (`whole` set, no items), or one per item of
// result_list. An item counts only if it names its ori_openid.
struct ConversionReply {
  bool wholeCall = false;
  CallOutcome whole;
  std::vector<ConversionReplyItem> items;

  // The outcome for `originalOpenId`: the whole call's, else its item's, else a platform error
  // (the reply left it out). Items usually come in the order sent: `hint`, the OPENID's place in
  // the request, is looked at first.
  const CallOutcome& OutcomeFor(std::string_view originalOpenId, std::size_t hint = 0) const;
};

// Reads conversion replies (UTF-8 bytes as received) as JSON data.
class ConversionReplyReader {
 public:
  ConversionReplyReader();
  ~ConversionReplyReader();
  ConversionReplyReader(const ConversionReplyReader&) = delete;
  ConversionReplyReader& operator=(const ConversionReplyReader&) = delete;

  ConversionReply Read(std::string_view reply);

 private:
  std::unique_ptr<JsonDataReader> json_;
};

}  // namespace vendrel
