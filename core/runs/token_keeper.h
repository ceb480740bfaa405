#pragma once

// The AppIDs and AppSecrets the operator gave for this run of the program, by token box, so the
// runs can renew a token by themselves.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

#include "core/window_model/window_port.h"
#include "text/secret.h"
#include "text/text.h"

namespace vendrel {

// A token that the runs renew by themselves: the account's AppID and secret, held in memory for
// this run of the program, and what the last token call gave.
struct HeldToken {
  Text appId;
  SecretText secret;
  Text token;
  std::chrono::steady_clock::time_point endsAt{};
  // Renewed ahead of its end and the platform gave the same token again: not asked again ahead.
  bool renewedAhead = false;
};

// The held secrets, one for each token box. Forgetting one overwrites it.
class TokenKeeper {
 public:
  HeldToken* Held(EditBox box);
  bool Holds(EditBox box) const { return held_[Slot(box)].has_value(); }
  HeldToken& Hold(EditBox box, HeldToken held);
  void Forget(EditBox box);

 private:
  static std::size_t Slot(EditBox box);
  std::array<std::optional<HeldToken>, 2> held_;
};

}  // namespace vendrel
