#include "core/window_model/window_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vendrel {
namespace {

const TextBox& Box(const std::vector<TextBox>& boxes, std::string_view control) {
  return *std::find_if(boxes.begin(), boxes.end(),
                       [&](const TextBox& box) { return box.control == control; });
}

TEST(WindowFontsTest, ChoosesTheFirstFamilyThatFitsAtItsLargestSize) {
  const std::vector<TextBox> boxes = WindowTextBoxes();
  struct Case {
    const char* what;
    int largestFitting[3];  // per family: the largest size at which every box fits
    FontChoice expected;
  };
  const Case cases[] = {
      {"system font fits", {12, 12, 12}, {0, 12, true}},
      {"an earlier family a size smaller beats a later one", {11, 12, 12}, {0, 11, true}},
      {"too small to read counts as not fitting", {10, 12, 12}, {1, 12, true}},
      {"nothing fits: the first family, as small as is readable", {9, 0, 10}, {0, 11, false}},
  };
  for (const Case& c : cases) {
    std::vector<int> askedPixels;
    const FontChoice choice =
        ChooseFont(3, boxes, [&](int family, int pixels, const TextBox& /*box*/) {
          askedPixels.push_back(pixels);
          return pixels <= c.largestFitting[family];
        });
    EXPECT_EQ(choice.family, c.expected.family) << c.what;
    EXPECT_EQ(choice.pixels, c.expected.pixels) << c.what;
    EXPECT_EQ(choice.fits, c.expected.fits) << c.what;
    EXPECT_EQ(*std::min_element(askedPixels.begin(), askedPixels.end()), kSmallestFontPixels);
  }

  // 标签4 is measured a pixel below its line step, whatever the window's size.
  const TextBox& instructions = Box(boxes, "标签4");
  int instructionsPixels = 0;
  ChooseFont(1, boxes, [&](int /*family*/, int pixels, const TextBox& box) {
    if (box.control == "标签4") instructionsPixels = std::max(instructionsPixels, pixels);
    return true;
  });
  EXPECT_EQ(instructionsPixels, instructions.lineStep - 1);
}

TEST(WindowFontsTest, TextsFitByWidthAndByLines) {
  const std::vector<TextBox> boxes = WindowTextBoxes();
  // 标签4: fifteen lines a step apart fit its height whatever the font's own spacing; a
  // sixteenth (a line that wraps) does not.
  const TextBox& instructions = Box(boxes, "标签4");
  EXPECT_EQ(instructions.lineStep, 12);
  EXPECT_EQ(instructions.width, 424);
  EXPECT_TRUE(TextFits(instructions, 424, 15, 16));
  EXPECT_FALSE(TextFits(instructions, 424, 16, 16));
  EXPECT_FALSE(TextFits(instructions, 425, 15, 16));
  // A font tighter than the step keeps its own spacing.
  EXPECT_TRUE(TextFits({"", "", 100, 100, 12}, 10, 10, 10));
  EXPECT_FALSE(TextFits({"", "", 100, 99, 12}, 10, 10, 10));

  // 标签3: "原公众号APPID" in 83 x 24.
  const TextBox& appIdLabel = Box(boxes, "标签3");
  EXPECT_TRUE(TextFits(appIdLabel, 83, 1, 24));
  EXPECT_FALSE(TextFits(appIdLabel, 84, 1, 17));
  EXPECT_FALSE(TextFits(appIdLabel, 80, 1, 25));

  // A group box's caption stays above the first control it frames.
  EXPECT_EQ(Box(boxes, "分组框1").height, 22 - kCaptionTopInset);
  EXPECT_EQ(Box(boxes, "分组框2").height, 19 - kCaptionTopInset);
  EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                          [](const TextBox& box) { return box.control == "分组框3"; }),
            0);

  // The status line during a run: the whole strip above the bar; wider texts show elided, so only
  // height counts.
  const TextBox& status = Box(boxes, "statusLine");
  EXPECT_TRUE(status.elided);
  EXPECT_EQ(status.width, kStatusStrip.width);
  EXPECT_NE(status.text.find("剩余"), std::string::npos) << status.text;
  EXPECT_TRUE(TextFits(status, 1000, 1, 24));
  EXPECT_FALSE(TextFits(status, 10, 1, 25));
}

}  // namespace
}  // namespace vendrel
