/*
 * Presents a JSON document kept as a global variable inside a script engine: each operation
 * assembles a short script around varName, evaluates it and converts the result. Member paths
 * become part of that script, while JSON and text values enter through a temporary global in
 * RunWithValue. Parse swaps in a new engine, so nothing from the previous document survives.
 * Clones share the engine and the variable name, so a change made through one shows in the other
 * until one of them parses again. Without an engine, the Eval helpers give empty values.
 */
#include "json/script_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vendrel {
namespace {

// Every new engine runs this first. for-in loops enumerate the two plain members put on
// Object.prototype after a value's own members, so get__count starts at -2 to discount them.
constexpr std::string_view kJsonSupportScript = R"js(
function get__count(value) {
  var count = -2;
  for (var key in value) {
    count++;
  }
  return count;
}
if (typeof Object.prototype.toJSONString !== 'function') {
  Object.prototype.toJSONString = function (filter) {
    return JSON.stringify(this, filter);
  };
  Object.prototype.parseJSON = function (filter) {
    return JSON.parse(String(this), filter);
  };
}
)js";

// The global through which a caller's value enters the engine as data.
constexpr std::string_view kValueName = "vendrel__value";

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The decimal text the engine itself gives a number (shortest digits that read back the same).
Text NumberText(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-Infinity" : "Infinity";
  // Negative zero also compares equal to 0, so it loses its sign here.
  if (number == 0) return "0";
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back exactly: 1500 becomes
  // 1.5e+03. The digits and the exponent are then taken apart and laid out again.
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, number, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));  // [-]d[.ddd]e[+-]xx
  const std::size_t ePos = sci.find('e');
  std::string_view mantissa = sci.substr(0, ePos);
  Text out;
  if (mantissa.front() == '-') {
    out = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars accepts a minus but no plus, so a plus sign is stepped over first.
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point after the first n digits
  // Whole numbers: 1500 has digits 15, k=2 and n=4, so two zeros are appended. Above 21 digits the
  // exponent form takes over.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 12.5 has digits 125 and n=2, giving 12, the point, then
    // 5.
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small fractions: 0.00125 has digits 125 and n=-2, so two zeros go between the point and the
    // digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    // Exponent form for the rest: 1e21 has n=22 and gives 1e+21; 0.00000015 has n=-6 and gives
    // 1.5e-7.
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 < 0 ? '-' : '+';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

Text IndexText(std::int32_t index) {
  return std::to_string(index);
}

// The leading integer of a text (optional sign, then digits), 0 when there is none.
std::int32_t LeadingInt(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  // The index moves past either sign, but only a minus sets the flag.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping just beyond the 32-bit range keeps long long from overflowing however many digits
    // follow; the checks below then clamp. For -2147483648 the loop also stops here, and negation
    // gives exactly the minimum.
    if (value > std::numeric_limits<std::int32_t>::max()) break;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Converting a double outside the target range is undefined in C++, so NaN and both limits are
// handled before the cast. Fractions drop toward zero: -2.7 gives -2.
std::int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

ScriptJson::ScriptJson() {
  Initialize();
}

// Takes over a shared engine as it is; creating one or declaring the root here would wipe the
// document being cloned.
ScriptJson::ScriptJson(CloneTag, const Text& varName, std::shared_ptr<ScriptEngine> engine)
    : varName(varName), engine(std::move(engine)) {}

std::unique_ptr<ScriptJson> ScriptJson::Create() {
  return std::make_unique<ScriptJson>();
}

ScriptJson::~ScriptJson() {
  Destroy();
}

void ScriptJson::Initialize() {
  varName = "da";
  CreateEngine();
}

// Drops only this object's hold on the engine; a clone keeps it alive.
void ScriptJson::Shutdown() {
  engine.reset();
}

// Must stay repeatable: temporaries call it explicitly and their destructor calls it again.
void ScriptJson::Destroy() {
  Shutdown();
  varName.clear();
}

std::unique_ptr<ScriptJson> ScriptJson::Clone() {
  return std::unique_ptr<ScriptJson>(new ScriptJson(CloneTag{}, varName, engine));
}

// varName must be set before this runs, because the root's declaration is built from it.
void ScriptJson::CreateEngine() {
  engine = CreateScriptEngine();
  if (!engine) return;
  engine->RunShared(kJsonSupportScript);
  EvalDiscard("var " + varName + "={}");
}

// False for blank text, for rejected text and for the JSON value null. Once the engine has been
// released, this does not create another.
bool ScriptJson::Parse(std::string_view jsonText) {
  if (engine) {
    engine.reset();
    CreateEngine();
  }
  if (!engine) return false;
  // PutJson leaves the global alone when it rejects a text, so the null set here is what makes the
  // final test fail.
  EvalDiscard("var " + varName + "=null");
  if (IsBlank(jsonText)) {
    EvalDiscard(varName + "=undefined");
  } else {
    engine->PutJson(varName, jsonText);
  }
  return EvalBool("null !=" + varName);
}

// An undefined root, as after parsing blank text, gives the empty text.
Text ScriptJson::ToJson() {
  return EvalText("JSON.stringify(" + varName + ")");
}

void ScriptJson::SetMember(std::string_view memberPath, Text& valueText, bool valueIsJson) {
  // The replacement is written into the caller's own text. Only a wholly empty value becomes an
  // empty object; one made of spaces sets the member to undefined below.
  if (valueIsJson && valueText.empty()) valueText = "{}";
  if (valueIsJson && IsBlank(valueText)) {
    EvalDiscard(DotTarget(memberPath) + "=undefined");
    return;
  }
  RunWithValue(DotTarget(memberPath) + "=" + Text(kValueName), valueText, valueIsJson);
}

void ScriptJson::SetMember(std::string_view memberPath, std::string_view valueText,
                           bool valueIsJson) {
  // The copy keeps the empty-object replacement away from the caller's text.
  Text copy(valueText);
  SetMember(memberPath, copy, valueIsJson);
}

// Unlike SetMember, an empty text here sets the member to undefined and not to an empty object.
void ScriptJson::SetMemberJson(std::string_view memberPath, std::string_view jsonText) {
  if (IsBlank(jsonText)) {
    EvalDiscard(DotTarget(memberPath) + "=undefined");
    return;
  }
  RunWithValue(DotTarget(memberPath) + "=" + Text(kValueName), jsonText, true);
}

void ScriptJson::SetMemberNumber(std::string_view memberPath, double number) {
  // NaN and Infinity are also valid here, since the script reads them as the engine's global
  // names.
  EvalDiscard(DotTarget(memberPath) + "=" + NumberText(number));
}

double ScriptJson::GetMemberNumber(std::string_view memberPath) {
  return EvalNumber(DotTarget(memberPath));
}

Text ScriptJson::GetMemberJson(std::string_view memberPath) {
  return EvalText("JSON.stringify(" + DotTarget(memberPath) + ")");
}

Text ScriptJson::GetMemberText(std::string_view memberPath, bool asJson) {
  const Text target = BracketTarget(memberPath);
  if (asJson) return EvalText("JSON.stringify(" + target + ")");
  if (!engine) return Text();
  if (MemberType(memberPath) == JsonNumber) return NumberText(GetMemberNumber(memberPath));
  return EvalText(target);
}

// The result is an independent copy in its own engine, so changing it does not affect this
// document. A missing member still gives an object, whose root is undefined.
std::unique_ptr<ScriptJson> ScriptJson::GetMemberObject(std::string_view memberPath) {
  return ObjectFromJson(EvalText("JSON.stringify(" + BracketTarget(memberPath) + ")"));
}

std::int32_t ScriptJson::MemberCount(std::string_view memberPath) {
  const Text target = memberPath.empty() ? varName : BracketTarget(memberPath);
  // For three members the loop in get__count meets five names, and -2 + 5 gives 3.
  return TruncateToInt32(EvalNumber("get__count(" + target + ")"));
}

void ScriptJson::AppendElement(std::string_view valueText, std::string_view arrayPath,
                               bool valueIsJson) {
  const Text target = OptionalTarget(arrayPath);
  // A target that is not yet an array is replaced by an empty one, losing its old value, before
  // the push. Rejected JSON skips the whole script, so the target then stays as it was.
  const Text prefix = "if (Object.prototype.toString.call(" + target + ") != '[object Array]') { " +
                      target + "=new Array();} " + target + ".push(";
  if (valueIsJson && IsBlank(valueText)) {
    EvalDiscard(prefix + ")");  // nothing to append, but the member still becomes an array
    return;
  }
  RunWithValue(prefix + Text(kValueName) + ")", valueText, valueIsJson);
}

// An empty path means the root itself is the array. An index past the end gives an object with an
// undefined root.
std::unique_ptr<ScriptJson> ScriptJson::GetElementObject(std::int32_t index,
                                                         std::string_view arrayPath) {
  return ObjectFromJson(
      EvalText("JSON.stringify(" + OptionalTarget(arrayPath) + "[" + IndexText(index) + "])"));
}

Text ScriptJson::GetElementText(std::int32_t index, std::string_view arrayPath, bool asJson) {
  const Text element = OptionalTarget(arrayPath) + "[" + IndexText(index) + "]";
  return EvalText(asJson ? "JSON.stringify(" + element + ")" : element);
}

void ScriptJson::SetElement(std::int32_t index, std::string_view valueText, bool valueIsJson) {
  RunWithValue(varName + "[" + IndexText(index) + "]=" + Text(kValueName), valueText, valueIsJson);
}

// Later elements move down by one; splice counts a negative index from the end, so -1 removes the
// last.
void ScriptJson::RemoveElement(std::int32_t index) {
  EvalDiscard(varName + ".splice(" + IndexText(index) + ",1)");
}

// For a path such as list[2], the array is copied as JSON into a temporary document, shortened
// there and written back over the member.
void ScriptJson::RemoveElementAtPath(std::string_view elementPath) {
  const auto temp = Create();
  const Text arrayPath = TextBefore(elementPath, "[");
  const Text index = TextBetween(elementPath, "[", "]");
  temp->Parse(GetMemberText(arrayPath, true));
  temp->RemoveElement(LeadingInt(index));
  SetMemberJson(arrayPath, temp->ToJson());
  temp->Destroy();
}

// Other type codes leave the root unchanged.
void ScriptJson::ResetRoot(std::int32_t typeCode) {
  if (typeCode == JsonNull || typeCode == JsonObject) {
    EvalDiscard("var " + varName + "={}");
  } else if (typeCode == JsonArray) {
    EvalDiscard("var " + varName + "=new Array()");
  }
}

void ScriptJson::SetRootValue(std::string_view valueText, bool valueIsJson) {
  RunWithValue(varName + "=" + Text(kValueName), valueText, valueIsJson);
}

// The loose comparison treats a null member like a missing one. A missing parent makes the
// evaluation fail, which also gives false.
bool ScriptJson::HasMember(std::string_view memberPath) {
  return EvalBool(DotTarget(memberPath) + " !=null");
}

std::int32_t ScriptJson::MemberNames(std::vector<Text>& names, std::string_view memberPath) {
  const Text target = memberPath.empty() ? varName : BracketTarget(memberPath);
  // Joined in one pass: growing a string per name is quadratic in the engine.
  const Text list = EvalText(
      "(function (o) { var a = []; for (var k in o) { if (k !== 'toJSONString' && "
      "k !== 'parseJSON') a.push(k); } return a.length ? a.join(',') + ',' : ''; })(" +
      target + ")");
  names = Split(list, ",");
  return static_cast<std::int32_t>(names.size());
}

JsonValueType ScriptJson::MemberType(std::string_view memberPath) {
  // One evaluation; an array is told from other objects without writing it out as JSON.
  const Text code = EvalText(
      "(function (v) { if (v == null) return 0; var k = typeof v; return k == 'string' ? 6 : "
      "k == 'object' ? (Object.prototype.toString.call(v) == '[object Array]' ? 5 : 4) : "
      "k == 'number' ? 2 : k == 'boolean' ? 1 : -1; })(" +
      OptionalTarget(memberPath) + ")");
  // Empty means that the evaluation was rejected or there is no engine; the script itself always
  // returns a number.
  if (code.empty()) return JsonOther;
  return static_cast<JsonValueType>(LeadingInt(code));
}

void ScriptJson::Clear() {
  EvalDiscard(varName + "={}");
}

Text ScriptJson::DotTarget(std::string_view path) const {
  return varName + "." + Text(path);
}

// A path such as [0].name attaches directly to the variable, because a dot before the bracket
// would be a syntax error.
Text ScriptJson::BracketTarget(std::string_view path) const {
  if (!path.empty() && path.front() == '[') return varName + Text(path);
  return DotTarget(path);
}

Text ScriptJson::OptionalTarget(std::string_view path) const {
  return path.empty() ? varName : DotTarget(path);
}

Text ScriptJson::EvalText(const Text& code) {
  return engine ? engine->EvalText(code) : Text();
}

double ScriptJson::EvalNumber(const Text& code) {
  return engine ? engine->EvalNumber(code) : 0;
}

bool ScriptJson::EvalBool(const Text& code) {
  return engine && engine->EvalBool(code);
}

void ScriptJson::EvalDiscard(const Text& code) {
  if (engine) engine->EvalDiscard(code);
}

// The code refers to the value by its global name, so it runs only once the value is stored; a
// rejected value leaves the document unchanged. The global is removed last in either case, while
// the assigned value lives on through its target.
void ScriptJson::RunWithValue(const Text& code, std::string_view valueText, bool valueIsJson) {
  if (!engine) return;
  const bool put =
      valueIsJson ? engine->PutJson(kValueName, valueText) : engine->PutText(kValueName, valueText);
  if (put) engine->EvalDiscard(code);
  engine->RemoveGlobal(kValueName);
}

std::unique_ptr<ScriptJson> ScriptJson::ObjectFromJson(const Text& jsonText) {
  auto temp = Create();
  temp->Parse(jsonText);
  // The clone takes its share of the engine before Destroy releases the temporary's, so the parsed
  // document survives.
  auto result = temp->Clone();
  temp->Destroy();
  return result;
}

}  // namespace vendrel
