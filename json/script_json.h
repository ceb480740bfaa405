#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "json/script_engine.h"
#include "text/text.h"

namespace vendrel {

// Type codes of MemberType and ResetRoot. There is no code 3.
enum JsonValueType : std::int32_t {
  JsonOther = -1,  // anything else, for example a function
  JsonNull = 0,    // absent, null or undefined
  JsonBoolean = 1,
  JsonNumber = 2,
  JsonObject = 4,
  JsonArray = 5,
  JsonString = 6,
};

// One JSON value held in the global variable `varName` ("da") of a JavaScript engine, read and
// changed by member path.
//
// Member paths are JavaScript notation below the root ("data.openid", "list[2].name", "[0]"),
// written by the programmer: they become part of the code the engine runs. Values passed by the
// caller (JSON texts, texts) are data: the engine parses or stores them and never runs them.
// Three ways to join the variable and a path:
//   dot rule: V + "." + path (an empty path is rejected);
//   bracket-aware rule: V + path when the path begins with "[", else the dot rule;
//   optional-path rule: V for an empty path, else V + "." + path.
// Failures give the empty value of the result's kind (empty text, 0, false) and report nothing.
// A new instance holds {}. Clones share the engine: a change through one is seen through all,
// until Parse gives an instance an engine of its own. End an instance with Destroy (the
// destructor does the same when it was not called).
//
// The virtual operations are the class table: their order is fixed.
class ScriptJson final {
 public:
  ScriptJson();  // runs Initialize
  static std::unique_ptr<ScriptJson> Create();
  ~ScriptJson();
  ScriptJson(const ScriptJson&) = delete;
  ScriptJson& operator=(const ScriptJson&) = delete;

  virtual void Destroy();
  virtual std::unique_ptr<ScriptJson> Clone();
  virtual void CreateEngine();
  // Replaces the value by the JSON value of `jsonText`, in a new engine. The text is data: one
  // that is not JSON leaves null. An empty (or blank) text leaves undefined. True when the new
  // value is neither null nor undefined.
  virtual bool Parse(std::string_view jsonText);
  virtual Text ToJson();  // compact JSON; empty for undefined
  // Dot rule. The text is stored as a string, unchanged. With valueIsJson it is a JSON text; an
  // empty one becomes "{}", in the caller's text as well; one that is not JSON changes nothing.
  virtual void SetMember(std::string_view memberPath, Text& valueText, bool valueIsJson = false);
  // Dot rule. An empty jsonText sets the member to undefined; one that is not JSON changes nothing.
  virtual void SetMemberJson(std::string_view memberPath, std::string_view jsonText);
  virtual void SetMemberNumber(std::string_view memberPath, double number);  // dot rule
  virtual double GetMemberNumber(std::string_view memberPath);               // dot rule
  virtual Text GetMemberJson(std::string_view memberPath);                   // dot rule
  // Bracket-aware rule. Strings unchanged, arrays as their elements joined by ",", numbers in
  // decimal, missing members empty. With asJson the member's JSON text.
  virtual Text GetMemberText(std::string_view memberPath, bool asJson = false);
  // Bracket-aware rule. A new instance with its own engine holding a copy of the member
  // (undefined when there is none).
  virtual std::unique_ptr<ScriptJson> GetMemberObject(std::string_view memberPath);
  // Enumerable members (or array elements) of the member; the root for an empty path, else the
  // bracket-aware rule. -2 for a missing member, as nothing is enumerated.
  virtual std::int32_t MemberCount(std::string_view memberPath = {});
  // Optional-path rule. Makes the member an array unless it is one, then appends the value
  // (a string, or with valueIsJson a JSON text; an empty JSON text appends nothing).
  virtual void AppendElement(std::string_view valueText, std::string_view arrayPath = {},
                             bool valueIsJson = false);
  // Optional-path rule; index is 0-based.
  virtual std::unique_ptr<ScriptJson> GetElementObject(std::int32_t index,
                                                       std::string_view arrayPath = {});
  virtual Text GetElementText(std::int32_t index, std::string_view arrayPath = {},
                              bool asJson = false);
  // Root array element; past the end the array grows.
  virtual void SetElement(std::int32_t index, std::string_view valueText, bool valueIsJson = false);
  // Root array element; a negative index counts from the end.
  virtual void RemoveElement(std::int32_t index);
  // "list[2]": removes element 2 of the member "list". Only the first bracket counts.
  virtual void RemoveElementAtPath(std::string_view elementPath);
  // JsonNull or JsonObject: {}; JsonArray: []; any other code changes nothing.
  virtual void ResetRoot(std::int32_t typeCode);
  virtual void SetRootValue(std::string_view valueText, bool valueIsJson = false);
  // Dot rule. False for an absent, null or undefined member.
  virtual bool HasMember(std::string_view memberPath);
  // Replaces `names` by the enumerable member names (array indexes for an array), split at ",".
  // Members named exactly "toJSONString" or "parseJSON" are left out. Root for an empty path, else
  // the bracket-aware rule. Returns the number of names.
  virtual std::int32_t MemberNames(std::vector<Text>& names, std::string_view memberPath = {});
  // Optional-path rule. JsonOther also when the path is rejected (a missing parent).
  virtual JsonValueType MemberType(std::string_view memberPath = {});
  virtual void Clear();  // {}

  // SetMember for a value the caller does not want rewritten (literals, temporaries).
  void SetMember(std::string_view memberPath, std::string_view valueText, bool valueIsJson = false);

  void Initialize();  // varName "da", then CreateEngine
  void Shutdown();    // releases this instance's reference to the engine

 private:
  struct CloneTag {};
  ScriptJson(CloneTag, const Text& varName, std::shared_ptr<ScriptEngine> engine);

  Text DotTarget(std::string_view path) const;
  Text BracketTarget(std::string_view path) const;
  Text OptionalTarget(std::string_view path) const;
  Text EvalText(const Text& code);
  double EvalNumber(const Text& code);
  bool EvalBool(const Text& code);
  void EvalDiscard(const Text& code);
  // Runs `code`, in which the name of the data global stands for the value handed in.
  void RunWithValue(const Text& code, std::string_view valueText, bool valueIsJson);
  std::unique_ptr<ScriptJson> ObjectFromJson(const Text& jsonText);

  Text varName;
  std::shared_ptr<ScriptEngine> engine;
};

}  // namespace vendrel
