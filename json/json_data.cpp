#include "json/json_data.h"

#include "json/duktape_heap.h"

namespace vendrel {
namespace {

struct ReadCall {
  std::string_view text;
  JsonValue* value = nullptr;
  bool ok = false;
};

// Copies the value at the top of the stack. Runs inside a protected call, so an engine error
// (out of memory, stack limit) unwinds to it; the C++ objects it fills live outside.
void Copy(duk_context* ctx, JsonValue& out) {
  duk_require_stack(ctx, 4);  // one level of nesting needs at most three more slots
  switch (duk_get_type(ctx, -1)) {
    case DUK_TYPE_BOOLEAN:
      out.kind = JsonValue::Kind::Boolean;
      out.boolean = duk_get_boolean(ctx, -1) != 0;
      return;
    case DUK_TYPE_NUMBER:
      out.kind = JsonValue::Kind::Number;
      out.number = duk_get_number(ctx, -1);
      return;
    case DUK_TYPE_STRING: {
      duk_size_t size = 0;
      const char* s = duk_get_lstring(ctx, -1, &size);
      out.kind = JsonValue::Kind::String;
      out.string.assign(s, size);
      return;
    }
    case DUK_TYPE_OBJECT:
      break;
    default:
      out.kind = JsonValue::Kind::Null;
      return;
  }
  if (duk_is_array(ctx, -1)) {
    out.kind = JsonValue::Kind::Array;
    const duk_size_t n = duk_get_length(ctx, -1);
    out.elements.resize(n);
    for (duk_size_t i = 0; i < n; ++i) {
      duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
      Copy(ctx, out.elements[i]);
      duk_pop(ctx);
    }
    return;
  }
  out.kind = JsonValue::Kind::Object;
  duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
  while (duk_next(ctx, -1, 1)) {
    duk_size_t size = 0;
    const char* name = duk_get_lstring(ctx, -2, &size);
    out.names.emplace_back(name, size);
    Copy(ctx, out.values.emplace_back());
    duk_pop_2(ctx);
  }
  duk_pop(ctx);
}

duk_ret_t ReadInside(duk_context* ctx, void* udata) {
  auto* call = static_cast<ReadCall*>(udata);
  duk_push_lstring(ctx, call->text.data(), call->text.size());
  duk_json_decode(ctx, -1);
  // A C++ exception (out of memory) must not cross the engine's C frames.
  try {
    Copy(ctx, *call->value);
  } catch (...) {
    return DUK_RET_RANGE_ERROR;
  }
  return 0;
}

void ReadStep(duk_context* ctx, void* arg) {
  auto* call = static_cast<ReadCall*>(arg);
  duk_set_top(ctx, 0);
  call->ok = duk_safe_call(ctx, &ReadInside, call, 0, 0) == DUK_EXEC_SUCCESS;
  duk_set_top(ctx, 0);  // reference counting frees the decoded value here
}

}  // namespace

const JsonValue* JsonValue::Member(std::string_view name) const {
  if (kind != Kind::Object) return nullptr;
  // Names are unique: the engine keeps the last value of a repeated name.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return &values[i];
  }
  return nullptr;
}

struct JsonDataReader::Impl {
  duk::DukHeap heap;
};

JsonDataReader::JsonDataReader() : impl_(std::make_unique<Impl>()) {}
JsonDataReader::~JsonDataReader() = default;

bool JsonDataReader::Read(std::string_view utf8Json, JsonValue& value) {
  value = JsonValue{};
  if (!impl_->heap) impl_->heap = duk::DukHeap::Create();
  ReadCall call{utf8Json, &value};
  if (!impl_->heap.Guarded(&ReadStep, &call)) call.ok = false;
  if (!call.ok) value = JsonValue{};
  return call.ok;
}

}  // namespace vendrel
