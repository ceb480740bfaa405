#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/window_model/window_layout.h"

// What both windows give a screen reader and the keyboard beyond the layout table: access keys,
// shortcuts, names of controls that have no label, readable colours, and a window that fits its
// screen.
namespace vendrel {

// Access keys (Alt+letter): a letter that the caption already holds, underlined, so the caption
// reads as before. Captions without a Latin letter get none; a shortcut below serves instead.
struct AccessKey {
  std::string_view control;  // a name in kControls or kTokenDialogControls
  char letter;               // lower case; its first occurrence in the caption, in either case
};
inline constexpr AccessKey kAccessKeys[] = {
    {"标签1", 't'},              // 原公众号token: to 编辑框_原token
    {"按钮_获取原openid", 'o'},  // 获取用户OPENID
    {"标签2", 'k'},              // 新公众号token: to 编辑框_新token
    {"标签3", 'a'},              // 原公众号APPID: to 编辑框_原appid
    {"按钮_获取新openid", 'n'},  // 获取新OPENID
    {"按钮1", 'd'},              // 导出原OPENID数据
    {"标签_AppID", 'a'},         // the token dialog's own
    {"标签_AppSecret", 's'},
};
// The caption of `control` with "&" before its access key's letter (and any "&" of its own
// doubled); the caption as it is when it has none.
std::string CaptionWithAccessKey(const ControlLayout& control);
std::string CaptionWithAccessKey(std::string_view name, std::string_view text);
bool HasAccessKey(std::string_view name);

// Shortcuts in portable text ("Ctrl+B"), by the name of a control or of a list-menu entry. The
// menu shows them beside its entries; a button's is in its tooltip and description. A new menu
// entry gets one by a line here.
struct ShortcutKeys {
  std::string_view name;
  std::string_view keys;
};
inline constexpr ShortcutKeys kShortcutKeys[] = {
    {"按钮2", "Ctrl+S"},  // 导出全部数据 has no Latin letter of its own
    {"batchConvertAction", "Ctrl+B"},
    {"readTagsAction", "Ctrl+G"},
    {"restoreTagsAction", "Ctrl+R"},
    {"exportTagsAction", "Ctrl+T"},
    {"earlierListsAction", "Ctrl+L"},
};
// Empty for a name without one.
std::string_view ShortcutKeysOf(std::string_view name);
// "Ctrl+Shift+B" taken apart; nothing for a text that is not Ctrl/Shift/Alt and one letter or F1
// to F24.
struct KeyChord {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  char letter = 0;   // 'A' to 'Z', or 0
  int function = 0;  // 1 to 24 for F1 to F24, or 0
};
std::optional<KeyChord> ParseKeys(std::string_view keys);

// The control that has the focus at start: the first empty box that the next step needs (the
// conversion's when the list has rows, else the fetch's), else that step's button.
ControlId StartFocus(bool listHasRows, bool originalTokenEmpty, bool newTokenEmpty,
                     bool appIdEmpty);

// Names for the controls that no label names.
inline constexpr std::string_view kListName = "OPENID列表";
inline constexpr std::string_view kInstructionsGroupName = "说明";  // 分组框3 has no caption
inline constexpr std::string_view kStatusLineName = "状态";
inline constexpr std::string_view kProgressBarName = "进度";
// How a cell without text reads.
inline constexpr std::string_view kEmptyCellName = "空";
// The keys that open the token dialog from its box, in the key's tooltip and the box's description.
inline constexpr std::string_view kTokenActionKeys = "F4 或 Alt+↓";
// kTokenActionTip with its keys.
std::string TokenActionDescription();
// A button's tooltip and description when it has a shortcut: "Ctrl+S"; empty for none.
std::string ShortcutDescription(std::string_view name);
// A row as a reader hears it from its ID cell: the ID, then the row's original OPENID.
std::string RowName(std::string_view id, std::string_view originalOpenId);

// Colours: 0xRRGGBB channels.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
// The contrast ratio of two colours, 1 to 21, by their relative luminance (sRGB).
double ContrastRatio(Rgb a, Rgb b);
inline constexpr double kMinimumTextContrast = 4.5;
// The red nearest full red that reads at kMinimumTextContrast on `background` (darker on a light
// background, lighter on a dark one); nothing when no red does.
std::optional<Rgb> ReadableRed(Rgb background);
// Whether `background` and `text` are a high-contrast scheme's: black or white behind text of
// at least 14:1.
bool LooksHighContrast(Rgb background, Rgb text);
// The colour of the red texts (标签5, an error): the scheme's text colour in high contrast (or
// when no red reads), else ReadableRed.
Rgb WarningTextColour(Rgb background, Rgb text, bool highContrast);

// The window's outer rectangle on a screen's work area: as asked where it fits, else moved and cut
// down to the work area (the window then scrolls its content).
Rect FitOnScreen(Rect frame, Rect work);

}  // namespace vendrel
