/*
 * Keeps one process-wide factory pointer, created on first use with the Duktape factory as
 * default, through which CreateScriptEngine builds; setting null restores that default.
 */
#include "json/script_engine.h"

namespace vendrel {
namespace {

ScriptEngineFactory& Factory() {
  static ScriptEngineFactory factory = &CreateDuktapeEngine;
  return factory;
}

}  // namespace

ScriptEngineFactory SetScriptEngineFactory(ScriptEngineFactory factory) {
  const ScriptEngineFactory previous = Factory();
  Factory() = factory != nullptr ? factory : &CreateDuktapeEngine;
  return previous;
}

std::shared_ptr<ScriptEngine> CreateScriptEngine() {
  return Factory()();
}

}  // namespace vendrel
