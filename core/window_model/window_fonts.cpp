/*
 * Lists the window's texts with the room each one has, and decides whether a measured text fits
 * its room. WindowTextBoxes derives the boxes from the layout table, less the insets, and adds the
 * status line; a window measures each text and asks TextFits.
 */
#include "core/window_model/window_fonts.h"

#include "core/texts/status_text.h"

namespace vendrel {
namespace {

// The top of the highest control in a group box: its caption must stay above it.
int FirstChildTop(std::string_view box) {
  // Starts from the box's own height, which stays the answer for a box without children. 分组框1 has
  // children at 22, 48 and 86, so it gives 22.
  int top = Control(box).place.height;
  for (const ControlLayout& control : kControls) {
    if (control.parent == box) top = std::min(top, control.place.top);
  }
  return top;
}

// The status line during a long conversion run: every count and the time left.
std::string LongRunText() {
  ConversionTally tally;
  tally.rowsToDo = 25'000;
  tally.converted = 12'345;
  tally.notFollowing = 678;
  tally.failed["网络失败"] = 9;
  return ProgressText(tally, 1'234);
}

}  // namespace

std::vector<TextBox> WindowTextBoxes() {
  std::vector<TextBox> boxes;
  for (const ControlLayout& control : kControls) {
    const Rect place = control.place;
    switch (control.kind) {
      case ControlKind::Label:
        if (control.style == TextStyle::WordWrapped) {
          boxes.push_back({control.name, InstructionsText(), place.width, place.height,
                           kInstructionsLineStep, kInstructionsMaxPixels});
        } else {
          boxes.push_back({control.name, std::string(control.text), place.width, place.height});
        }
        break;
      case ControlKind::Button:
        // A button of 176 by 32 leaves 164 by 20 for its caption.
        boxes.push_back({control.name, std::string(control.text),
                         place.width - 2 * kButtonTextInset, place.height - 2 * kButtonTextInset});
        break;
      case ControlKind::GroupBox:
        // A box without a caption has nothing to measure.
        if (!control.text.empty()) {
          boxes.push_back({control.name, std::string(control.text), place.width - 2 * kCaptionInset,
                           FirstChildTop(control.name) - kCaptionTopInset});
        }
        break;
      default:
        break;
    }
  }
  const int runTextWidth = kStatusStrip.width;
  boxes.push_back(
      {"statusLine", LongRunText(), runTextWidth, kStatusStrip.height, 0, kFontPixels, true});
  return boxes;
}

bool TextFits(const TextBox& box, int width, int lines, int lineHeight) {
  // The fixed step only ever tightens the lines. 标签4 has step 12, so fifteen lines of height 16
  // count as 180 and fit its 183.
  const int step = box.lineStep > 0 ? std::min(box.lineStep, lineHeight) : lineHeight;
  return lines * step <= box.height && (box.elided || width <= box.width);
}

}  // namespace vendrel
