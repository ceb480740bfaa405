// The platform's addresses as the workflows take them.
#include "core/workflows/workflows.h"

namespace vendrel {

Text WorkflowConfig::DefaultApiBase() {
  return ApiAddresses::Defaults().bases.front();
}

void WorkflowConfig::UseAddresses(const ApiAddresses& addresses) {
  if (addresses.bases.empty()) return;
  apiBase = addresses.bases.front();
  fallbackBases.assign(addresses.bases.begin() + 1, addresses.bases.end());
}

}  // namespace vendrel
