#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_model/window_layout.h"

// The window's font. The layout was drawn for a small Chinese UI font at 96 DPI, and CJK fonts
// differ in width and far more in line spacing, so each window measures the texts below with the
// fonts it really has and takes the largest size at which every one fits its place.
namespace vendrel {

inline constexpr int kFontPixels = 12;          // the size the layout was drawn for
inline constexpr int kSmallestFontPixels = 11;  // never smaller: Chinese turns hard to read

// The families a window tries after the system's UI font, in order.
#ifdef _WIN32
inline constexpr std::array<std::string_view, 2> kFontFamilies = {"Microsoft YaHei UI", "SimSun"};
#else
inline constexpr std::array<std::string_view, 2> kFontFamilies = {"Noto Sans CJK SC",
                                                                  "WenQuanYi Micro Hei"};
#endif

// 标签4 sets its fifteen lines a fixed step apart: its height over fifteen is tighter than the
// line spacing of any CJK font at a readable size. Its font is a pixel smaller than the step, so
// neighbouring lines never touch.
constexpr int InstructionsLineStep() {
  for (const ControlLayout& control : kControls) {
    if (control.name == "标签4") {
      return control.place.height / static_cast<int>(kInstructionLines.size());
    }
  }
  return 0;
}
inline constexpr int kInstructionsLineStep = InstructionsLineStep();
inline constexpr int kInstructionsMaxPixels = kInstructionsLineStep - 1;
static_assert(kInstructionsMaxPixels >= kSmallestFontPixels);
// How far below the top of its step a line's baseline sits, so that its ink (`inkAbove` pixels
// above the baseline, `inkBelow` below) is centred in the step.
constexpr int BaselineInStep(int step, int inkAbove, int inkBelow) {
  return (step + inkAbove - inkBelow + 1) / 2;
}
// The top of the first of `lines` lines `step` apart in a label `height` high: what they leave
// free is shared above and below them, for ink that reaches past its step.
constexpr int FirstLineTop(int height, int lines, int step) {
  return std::max(0, (height - lines * step) / 2);
}

// Insets of the text inside its control, at 96 DPI: a push button's frame and margin; a group
// box's caption from the box's sides and below its top edge (styles set it a little lower and
// pad it), above the first control the box frames.
inline constexpr int kButtonTextInset = 6;
inline constexpr int kCaptionInset = 8;
inline constexpr int kCaptionTopInset = 2;

// One text a window shows and the place it has, in pixels at 96 DPI.
struct TextBox {
  std::string_view control;  // the control's name; "statusLine" for the status strip
  std::string text;          // UTF-8
  int width = 0;
  int height = 0;
  int lineStep = 0;  // wrapped at the width, lines this far apart (or closer, as the font's own
                     // spacing); 0 for one line at the font's own height
  int maxPixels = kFontPixels;
  bool elided = false;  // a wider text shows elided and whole in a tooltip: only its height counts
};

// Every text of the window with its place: labels, group box captions, buttons, 标签4 and a long
// text of a conversion run in the status strip beside its progress bar.
std::vector<TextBox> WindowTextBoxes();

// Whether a text measured `width` pixels wide in `lines` lines of `lineHeight` pixels fits `box`.
bool TextFits(const TextBox& box, int width, int lines, int lineHeight);

// The pixel size of `box`'s text when the window's is `pixels`.
constexpr int BoxPixels(const TextBox& box, int pixels) {
  return std::min(pixels, box.maxPixels);
}

struct FontChoice {
  int family = 0;  // index into the families the window tried
  int pixels = kSmallestFontPixels;
  bool fits = false;  // false: nothing fits, the first family at the smallest size
};

// The first of `families` families at the largest size, from kFontPixels down to
// kSmallestFontPixels, at which `fits(family, pixels, box)` holds for every box at its
// BoxPixels.
template <typename Fits>
FontChoice ChooseFont(int families, const std::vector<TextBox>& boxes, Fits fits) {
  for (int family = 0; family < families; ++family) {
    for (int pixels = kFontPixels; pixels >= kSmallestFontPixels; --pixels) {
      if (std::all_of(boxes.begin(), boxes.end(), [&](const TextBox& box) {
            return fits(family, BoxPixels(box, pixels), box);
          })) {
        return {family, pixels, true};
      }
    }
  }
  return {};
}

}  // namespace vendrel
