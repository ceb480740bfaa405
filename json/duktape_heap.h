#pragma once

// One owner for a Duktape heap, shared by the files of json/ that talk to the engine. Only json/
// includes this header.
#include <duktape.h>

#include <csetjmp>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The jump back from the fatal handler restores registers only, as longjmp does on Linux: mingw's
// setjmp records the frame, so that longjmp unwinds through Windows' exception dispatch, which
// under Wine never returns from Duktape's frames. Nothing between needs unwinding (see Guarded).
#ifdef _WIN32
#define VENDREL_DUK_SETJMP(target) _setjmp((target), nullptr)
#else
#define VENDREL_DUK_SETJMP(target) setjmp(target)
#endif

namespace vendrel::duk {

// Where the fatal handler jumps to. A fatal error means Duktape met an error outside any protected
// call or broke internally; returning from the handler would abort the whole process.
struct FatalGuard {
  std::jmp_buf* target = nullptr;
};

[[noreturn]] inline void OnFatal(void* udata, const char* /*message*/) {
  // Every Duktape call of this file runs inside DukHeap::Guarded, so a target is always set.
  std::longjmp(*static_cast<FatalGuard*>(udata)->target, 1);
}

// Owns one Duktape heap. Move-only; after a fatal error the heap is abandoned, never touched again.
class DukHeap {
 public:
  DukHeap() = default;
  DukHeap(const DukHeap&) = delete;
  DukHeap& operator=(const DukHeap&) = delete;
  DukHeap(DukHeap&& other) noexcept
      : ctx_(std::exchange(other.ctx_, nullptr)), guard_(std::move(other.guard_)) {}
  DukHeap& operator=(DukHeap&& other) noexcept {
    if (this != &other) {
      Reset();
      ctx_ = std::exchange(other.ctx_, nullptr);
      guard_ = std::move(other.guard_);
    }
    return *this;
  }
  ~DukHeap() { Reset(); }

  static DukHeap Create() {
    DukHeap heap;
    heap.guard_ = std::make_unique<FatalGuard>();
    std::jmp_buf target;
    heap.guard_->target = &target;
    if (VENDREL_DUK_SETJMP(target) == 0) {
      heap.ctx_ = duk_create_heap(nullptr, nullptr, nullptr, heap.guard_.get(), &OnFatal);
    }
    heap.guard_->target = nullptr;
    return heap;
  }

  explicit operator bool() const { return ctx_ != nullptr; }

  // Runs step(ctx, arg) with the fatal handler's target set. False when the heap is gone or a
  // fatal error happened (the heap is then abandoned). `step` keeps no C++ objects with
  // destructors alive across Duktape calls, since a fatal error leaves by longjmp.
  bool Guarded(void (*step)(duk_context*, void*), void* arg) {
    if (ctx_ == nullptr) return false;
    std::jmp_buf target;
    guard_->target = &target;
    if (VENDREL_DUK_SETJMP(target) == 0) {
      step(ctx_, arg);
      guard_->target = nullptr;
      return true;
    }
    guard_->target = nullptr;
    Abandon();
    return false;
  }

 private:
  void Reset() {
    if (ctx_ == nullptr) return;
    Guarded([](duk_context* ctx, void*) { duk_destroy_heap(ctx); }, nullptr);
    ctx_ = nullptr;
  }

  // After a fatal error the heap's state cannot be trusted, not even to free it: it is kept,
  // unused, for the rest of the process.
  void Abandon() {
    static std::mutex mutex;
    static auto* const abandoned = new std::vector<duk_context*>;  // never freed, on purpose
    const std::lock_guard lock(mutex);
    try {
      abandoned->push_back(ctx_);
    } catch (...) {
    }
    ctx_ = nullptr;
  }

  duk_context* ctx_ = nullptr;
  std::unique_ptr<FatalGuard> guard_;
};

}  // namespace vendrel::duk
