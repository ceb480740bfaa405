#include "app/workflows.h"

namespace vendrel {

// Filled by the network workflows change.
void Workflows::FetchOriginalOpenIds() {}
void Workflows::ConvertOpenIds() {}
void Workflows::ConvertAllRows() {}

}  // namespace vendrel
