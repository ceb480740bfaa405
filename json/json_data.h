#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vendrel {

// A JSON value read into plain C++ data. Strings are UTF-8, as the engine gives them.
struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> elements;  // Array
  // Object: member names and their values, in the text's order.
  std::vector<std::string> names;
  std::vector<JsonValue> values;

  // The member named `name` of an object; null for anything else or a missing member.
  const JsonValue* Member(std::string_view name) const;
  bool IsString() const { return kind == Kind::String; }
};

// Reads replies from outside as JSON data with the engine's JSON parser: nothing in the text ever
// runs. One reader keeps one engine heap for all its reads, so a read costs the parse and no more.
// Not for concurrent use.
class JsonDataReader {
 public:
  JsonDataReader();
  ~JsonDataReader();
  JsonDataReader(const JsonDataReader&) = delete;
  JsonDataReader& operator=(const JsonDataReader&) = delete;

  // The value of the UTF-8 JSON text, or false when the text is not JSON (bad bytes, nesting
  // deeper than the parser takes, no heap).
  bool Read(std::string_view utf8Json, JsonValue& value);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vendrel
