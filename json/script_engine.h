#pragma once

#include <memory>
#include <string_view>

#include "text/text.h"

namespace vendrel {

// A JavaScript engine with one global scope that keeps its state between calls.
//
// Code and data enter as GBK texts (converted to the engine's Unicode on the way in) and results
// leave as GBK. Nothing is ever printed or reported: an evaluation the engine rejects (a syntax
// error, an exception while it runs, a resource limit such as nesting depth) gives the empty value
// of its kind: the empty text, 0 or false. Values from outside reach the engine only as data
// (PutJson, PutText), never as source text.
class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;

  // Runs `code` at global scope; its global variables and functions stay defined. False when
  // rejected.
  virtual bool Run(std::string_view code) = 0;
  // Like Run, for a fixed script that every new engine receives: the engine may keep the compiled
  // form and reuse it in later engines of its kind.
  virtual bool RunShared(std::string_view code) = 0;

  // Evaluate `code` at global scope; a statement list gives the value of the last statement that
  // produced one.
  // Text: strings unchanged, arrays as their elements joined by ",", undefined and null as the
  // empty text, anything else in the engine's own text form.
  virtual Text EvalText(std::string_view code) = 0;
  // Number: the engine's conversion to a number; undefined gives 0.
  virtual double EvalNumber(std::string_view code) = 0;
  virtual bool EvalBool(std::string_view code) = 0;
  virtual void EvalDiscard(std::string_view code) = 0;

  // Sets the global `name` to the value that the engine's JSON parser reads from `jsonText`.
  // Nothing runs: a text that is not JSON is rejected (false) and the global keeps its value.
  virtual bool PutJson(std::string_view name, std::string_view jsonText) = 0;
  // Sets the global `name` to the string `text`, byte for byte as converted, with no escaping
  // rules.
  virtual bool PutText(std::string_view name, std::string_view text) = 0;
  // Removes the global `name`, so that a large value handed in does not outlive its use.
  virtual void RemoveGlobal(std::string_view name) = 0;
};

// A new Duktape engine with its own heap, or null when the heap cannot be made.
std::shared_ptr<ScriptEngine> CreateDuktapeEngine();

// What ScriptJson uses to build its engines: CreateDuktapeEngine unless replaced. Tests replace it
// (for instance with one that fails) and restore the previous factory, which the call returns.
using ScriptEngineFactory = std::shared_ptr<ScriptEngine> (*)();
ScriptEngineFactory SetScriptEngineFactory(ScriptEngineFactory factory);
std::shared_ptr<ScriptEngine> CreateScriptEngine();

}  // namespace vendrel
