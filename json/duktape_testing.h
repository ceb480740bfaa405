#pragma once

#include <memory>

#include "json/script_engine.h"

namespace vendrel {

// Test seam: a Duktape engine whose first evaluation meets a fatal error inside the engine. The
// process goes on; the engine gives the empty value of every kind from then on.
std::shared_ptr<ScriptEngine> CreateDuktapeEngineFailingFatally();

}  // namespace vendrel
