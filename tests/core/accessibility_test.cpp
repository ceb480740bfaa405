#include "core/window_model/accessibility.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vendrel {
namespace {

TEST(Accessibility, ContrastOfTheRedTextsReachesTheMinimumOnEachWindowsBackground) {
  EXPECT_NEAR(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio({255, 0, 0}, {255, 255, 255}), 4.0, 0.01);
  // Full red on the windows' grey, as it was: below the minimum.
  EXPECT_LT(ContrastRatio({255, 0, 0}, {0xEF, 0xEF, 0xEF}), kMinimumTextContrast);
  struct Case {
    const char* scheme;
    Rgb background;
  };
  const Case cases[] = {
      {"Qt's own grey", {0xEF, 0xEF, 0xEF}},
      {"Windows' button face", {0xF0, 0xF0, 0xF0}},
      {"older Wine", {0xD4, 0xD0, 0xC8}},
      {"white", {255, 255, 255}},
      {"black", {0, 0, 0}},
      {"dark grey", {0x30, 0x30, 0x30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    const std::optional<Rgb> red = ReadableRed(c.background);
    ASSERT_TRUE(red.has_value());
    EXPECT_GE(ContrastRatio(*red, c.background), kMinimumTextContrast);
    // Still red: the strongest channel by far.
    EXPECT_GT(red->r, 100);
    EXPECT_LE(red->g, red->r / 2);
  }
  // The nearest to full red that reads: one step brighter would not.
  const Rgb onGrey = *ReadableRed({0xEF, 0xEF, 0xEF});
  EXPECT_LT(ContrastRatio({static_cast<std::uint8_t>(onGrey.r + 1), 0, 0}, {0xEF, 0xEF, 0xEF}),
            kMinimumTextContrast);
  // No red reads on a middle grey: the scheme's text colour then.
  EXPECT_FALSE(ReadableRed({0x80, 0x80, 0x80}).has_value());
  EXPECT_EQ(WarningTextColour({0x80, 0x80, 0x80}, {0, 0, 0}, false), (Rgb{0, 0, 0}));
  // High contrast: the scheme's text colour, said by the system or seen in the colours.
  EXPECT_EQ(WarningTextColour({0, 0, 0}, {255, 255, 0}, false), (Rgb{255, 255, 0}));
  EXPECT_EQ(WarningTextColour({0xF0, 0xF0, 0xF0}, {0, 0, 0}, true), (Rgb{0, 0, 0}));
  EXPECT_EQ(WarningTextColour({0xF0, 0xF0, 0xF0}, {0, 0, 0}, false),
            ReadableRed({0xF0, 0xF0, 0xF0}));
  EXPECT_FALSE(LooksHighContrast({0xEF, 0xEF, 0xEF}, {0, 0, 0}));
  EXPECT_TRUE(LooksHighContrast({255, 255, 255}, {0, 0, 0}));
}

TEST(Accessibility, AccessKeysUnderlineALetterTheCaptionHoldsAndAreUniquePerWindow) {
  EXPECT_EQ(CaptionWithAccessKey(Control("标签2")), "新公众号to&ken");
  EXPECT_EQ(CaptionWithAccessKey(Control("按钮_获取原openid")), "获取用户&OPENID");
  EXPECT_EQ(CaptionWithAccessKey(Control("按钮2")), "导出全部数据");  // no letter of its own
  EXPECT_EQ(CaptionWithAccessKey("x", "a&b"), "a&&b");
  EXPECT_EQ(CaptionWithAccessKey("标签_AppSecret", "AppSecret"), "App&Secret");
  for (const auto* table : {&kControls}) {
    std::set<char> letters;
    for (const ControlLayout& control : *table) {
      if (!HasAccessKey(control.name)) continue;
      const std::string caption = CaptionWithAccessKey(control);
      const std::size_t mark = caption.find('&');
      ASSERT_NE(mark, std::string::npos) << control.name;
      EXPECT_TRUE(letters.insert(static_cast<char>(std::tolower(caption[mark + 1]))).second)
          << control.name;
    }
  }
  std::set<char> dialogLetters;
  for (const ControlLayout& control : kTokenDialogControls) {
    if (HasAccessKey(control.name)) {
      EXPECT_NE(CaptionWithAccessKey(control).find('&'), std::string::npos) << control.name;
    }
  }
}

TEST(Accessibility, ShortcutsAreDistinctParseAndNameEntriesThatExist) {
  std::set<std::string_view> keys;
  for (const ShortcutKeys& shortcut : kShortcutKeys) {
    SCOPED_TRACE(std::string(shortcut.name));
    EXPECT_TRUE(keys.insert(shortcut.keys).second);
    EXPECT_TRUE(ParseKeys(shortcut.keys).has_value());
    bool known = false;
    for (const MenuEntryLayout& entry : kListMenu) known |= entry.name == shortcut.name;
    for (const ControlLayout& control : kControls) known |= control.name == shortcut.name;
    EXPECT_TRUE(known);
  }
  const auto chord = ParseKeys("Ctrl+Shift+b");
  ASSERT_TRUE(chord);
  EXPECT_TRUE(chord->ctrl && chord->shift && !chord->alt);
  EXPECT_EQ(chord->letter, 'B');
  EXPECT_EQ(ParseKeys("Alt+F4")->function, 4);
  for (const char* bad : {"", "Ctrl+", "Ctrl+BB", "Meta+B", "F25", "F0"}) {
    EXPECT_FALSE(ParseKeys(bad).has_value()) << bad;
  }
}

TEST(Accessibility, TheWindowFitsItsScreenAndStaysWhereItFits) {
  const Rect work{0, 0, 1280, 770};
  // 100 %: where it was asked for.
  EXPECT_EQ(FitOnScreen({50, 50, 953, 637}, work).left, 50);
  EXPECT_EQ(FitOnScreen({50, 50, 953, 637}, work).width, 953);
  // 150 %: cut down to the work area and moved onto it.
  const Rect fitted = FitOnScreen({50, 50, 1430, 956}, work);
  EXPECT_EQ(fitted.left, 0);
  EXPECT_EQ(fitted.top, 0);
  EXPECT_EQ(fitted.width, 1280);
  EXPECT_EQ(fitted.height, 770);
  // Off to the right of a second screen's work area: moved back onto it.
  const Rect moved = FitOnScreen({2500, 50, 953, 637}, {1280, 0, 1920, 1040});
  EXPECT_EQ(moved.left, 1280 + 1920 - 953);
}

}  // namespace
}  // namespace vendrel
