/*
 * Keeps one optional credential for each slot; what Held and Hold hand out goes stale at the next
 * Hold or Forget of the same slot.
 */
#include "core/runs/token_keeper.h"

#include <utility>

namespace vendrel {

HeldToken* TokenKeeper::Held(EditBox box) {
  std::optional<HeldToken>& held = held_[Slot(box)];
  return held ? &*held : nullptr;
}

HeldToken& TokenKeeper::Hold(EditBox box, HeldToken held) {
  std::optional<HeldToken>& slot = held_[Slot(box)];
  slot.reset();
  return slot.emplace(std::move(held));
}

void TokenKeeper::Forget(EditBox box) {
  held_[Slot(box)].reset();
}

// Any box but OriginalToken lands in slot 1.
std::size_t TokenKeeper::Slot(EditBox box) {
  return box == EditBox::OriginalToken ? 0 : 1;
}

}  // namespace vendrel
