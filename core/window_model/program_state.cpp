/*
 * Builds the one window state on first use; release empties its last reply and both paths.
 */
#include "core/window_model/program_state.h"

namespace vendrel {

WindowState& ProgramWindowState() {
  static WindowState state;
  return state;
}

void ReleaseWindowState() {
  WindowState& state = ProgramWindowState();
  Text().swap(state.lastUserListReply);
  state.exportPath.clear();
  state.droppedFilePath.clear();
}

}  // namespace vendrel
