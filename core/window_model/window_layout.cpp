/*
 * Looks up controls by name, turns their places into window coordinates, and prepares the
 * instructions and cell texts for showing.
 */
#include "core/window_model/window_layout.h"

#include <stdexcept>

namespace vendrel {

std::string InstructionsText() {
  std::string text;
  for (std::size_t i = 0; i < kInstructionLines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += kInstructionLines[i];
  }
  return text;
}

namespace {

template <std::size_t N>
const ControlLayout& Named(const std::array<ControlLayout, N>& controls, std::string_view name) {
  for (const ControlLayout& control : controls) {
    if (control.name == name) return control;
  }
  // An unknown name throws, so callers need no null check.
  throw std::logic_error("no control named " + std::string(name));
}

}  // namespace

const ControlLayout& Control(std::string_view name) {
  return Named(kControls, name);
}

const ControlLayout& TokenDialogControl(std::string_view name) {
  return Named(kTokenDialogControls, name);
}

Rect PlaceInWindow(const ControlLayout& control) {
  Rect place = control.place;
  // Adds the parents' offsets until a control has none: 编辑框_原token at 8, 48 inside 分组框1 at 486, 3
  // lands at 494, 51.
  if (!control.parent.empty()) {
    const Rect parent = PlaceInWindow(Control(control.parent));
    place.left += parent.left;
    place.top += parent.top;
  }
  return place;
}

std::string_view CellShownPart(std::string_view gbk) {
  // Counts bytes, not characters; a shorter text comes back whole.
  return gbk.substr(0, kMaxShownCellBytes);
}

}  // namespace vendrel
