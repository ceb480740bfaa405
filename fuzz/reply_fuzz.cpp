// Platform replies read by ScriptJson: any bytes are data, never code; the readers give defined
// answers; a value that parsed writes JSON that parses again to the same JSON.
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "json/script_engine.h"
#include "json/script_json.h"

using namespace vendrel;

namespace {

// The engine of the last ScriptJson that parsed, to look at its globals from outside.
std::weak_ptr<ScriptEngine> lastEngine;

std::shared_ptr<ScriptEngine> RecordingFactory() {
  std::shared_ptr<ScriptEngine> engine = CreateDuktapeEngine();
  lastEngine = engine;
  return engine;
}

bool NothingRan() {
  const std::shared_ptr<ScriptEngine> engine = lastEngine.lock();
  return engine && engine->EvalText("typeof __fuzz_sentinel") == "undefined";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (SetScriptEngineFactory(&RecordingFactory), true);
  (void)installed;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);

  ScriptJson json;
  const bool parsed = json.Parse(reply);
  fuzz::Check(NothingRan());

  const JsonValueType type = json.MemberType();
  fuzz::Check(type == JsonOther || type == JsonNull || type == JsonBoolean || type == JsonNumber ||
              type == JsonObject || type == JsonArray || type == JsonString);
  // Parse is true exactly when the value is neither null nor undefined.
  fuzz::Check(parsed == (type != JsonNull));

  const Text openId = json.GetMemberText("data.openid");
  fuzz::Check(parsed || openId.empty());
  const JsonValueType dataType = json.MemberType("data");
  // JSON holds no functions: JsonOther only for the rejected path below null or undefined.
  fuzz::Check(parsed == (dataType != JsonOther));

  const std::int32_t count = json.MemberCount();
  std::vector<Text> names = {"stale"};
  const std::int32_t named = json.MemberNames(names);
  fuzz::Check(named >= 0 && static_cast<std::size_t>(named) == names.size());
  if (type == JsonArray) {
    // An array's members are its indexes, in order.
    fuzz::Check(count == named);
    for (std::int32_t i = 0; i < named; ++i) {
      fuzz::Check(names[static_cast<std::size_t>(i)] == std::to_string(i));
    }
  }
  json.MemberCount("data");
  fuzz::Check(NothingRan());

  if (parsed) {
    const Text written = json.ToJson();
    fuzz::Check(!written.empty());
    ScriptJson again;
    again.Parse(written);
    fuzz::Check(NothingRan());
    fuzz::Check(again.ToJson() == written);
  }
  return 0;
}
