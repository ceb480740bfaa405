#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// What every window of Vendrel draws: its controls, their places and texts, the list's columns
// and menu, the status strip and the window's own texts. Written once here; each window reads it
// and repeats none of it. Texts are UTF-8; geometry is in pixels at 96 DPI.
namespace vendrel {

enum class ControlKind { List, GroupBox, Label, EditBox, Button, SaveDialog, DropTarget };

// How a label sets its text; how an edit box shows it (Password: dots, no copy).
enum class TextStyle { Plain, Centred, WordWrapped, Red, RedWrapped, Password };

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct ControlLayout {
  std::string_view name;    // the control's name, also its objectName
  ControlKind kind;         //
  std::string_view parent;  // a group box's name, or empty for the window's client area
  Rect place;               // relative to the parent; empty for controls without a window
  std::string_view text;    // caption or label text; empty for none
  int tabOrder;             // position in the tab order, or -1 when the control takes no focus
  TextStyle style = TextStyle::Plain;
};

inline constexpr std::string_view kWindowCaption = "Vendrel V1.0";
// The outer size (frame included) and the screen position of the window.
inline constexpr Rect kWindowFrame{50, 50, 953, 637};

// 标签4's instructions: fifteen lines, joined by CR LF.
inline constexpr std::array<std::string_view, 15> kInstructionLines = {
    "获取原来OPENID说明",
    "1：原公众号内加入本机IP地址白名单",
    "2：使用接口获取原公众号token",
    "3：输入原公众号token获取原公众号粉丝OPENID数据",
    "（如果已经有了数据一行一OPENID 可以直接拖拽导入）",
    "",
    "获取新OPENID说明",
    "1：新公众号内加入本机IP地址白名单",
    "2：使用接口获取新公众号token",
    "3：必须知道原公众号APPID",
    "4：输入新公众号token以及原公众号appid获取粉丝新OPENID",
    "",
    "注：",
    "（必须在公众号迁移之前获取原公众号粉丝OPENID）",
    "（开始迁移无法获取原来公众号粉丝的OPENID）",
};
std::string InstructionsText();

// The eighteen controls, parents before their children.
inline constexpr std::array<ControlLayout, 18> kControls = {{
    {"超级列表框1", ControlKind::List, "", {8, 8, 472, 594}, "", 0},
    {"分组框1", ControlKind::GroupBox, "", {486, 3, 456, 134}, "获取原来OPENID", -1},
    {"标签1",
     ControlKind::Label,
     "分组框1",
     {186, 22, 83, 24},
     "原公众号token",
     -1,
     TextStyle::Centred},
    {"编辑框_原token", ControlKind::EditBox, "分组框1", {8, 48, 440, 20}, "", 1},
    {"按钮_获取原openid", ControlKind::Button, "分组框1", {140, 86, 176, 32}, "获取用户OPENID", 2},
    {"分组框2", ControlKind::GroupBox, "", {486, 143, 456, 186}, "获取新OPENID", -1},
    {"标签2",
     ControlKind::Label,
     "分组框2",
     {186, 19, 83, 24},
     "新公众号token",
     -1,
     TextStyle::Centred},
    {"编辑框_新token", ControlKind::EditBox, "分组框2", {8, 45, 440, 20}, "", 3},
    {"标签3",
     ControlKind::Label,
     "分组框2",
     {186, 73, 83, 24},
     "原公众号APPID",
     -1,
     TextStyle::Centred},
    {"编辑框_原appid", ControlKind::EditBox, "分组框2", {8, 99, 440, 20}, "", 4},
    {"按钮_获取新openid", ControlKind::Button, "分组框2", {140, 136, 176, 32}, "获取新OPENID", 5},
    {"通用对话框1", ControlKind::SaveDialog, "", {}, "", -1},
    {"按钮1", ControlKind::Button, "", {486, 337, 202, 32}, "导出原OPENID数据", 6},
    {"按钮2", ControlKind::Button, "", {740, 337, 202, 32}, "导出全部数据", 7},
    {"拖放对象1", ControlKind::DropTarget, "", {}, "", -1},
    {"分组框3", ControlKind::GroupBox, "", {486, 374, 456, 208}, "", -1},
    // The text is InstructionsText().
    {"标签4", ControlKind::Label, "分组框3", {18, 12, 424, 183}, "", -1, TextStyle::WordWrapped},
    {"标签5",
     ControlKind::Label,
     "",
     {784, 584, 157, 24},
     "Vendrel：问题请提 Issue",
     -1,
     TextStyle::Red},
}};

// The control named `name`; every name a window asks for is in the table.
const ControlLayout& Control(std::string_view name);
// A control's place in the window's client area.
Rect PlaceInWindow(const ControlLayout& control);

// The save dialog 通用对话框1: TXT文本 first, the default; CSV文件 for spreadsheets.
inline constexpr std::string_view kSaveFilterName = "TXT文本";
inline constexpr std::string_view kSaveFilterPattern = "*.txt";
inline constexpr std::string_view kCsvFilterName = "CSV文件";
inline constexpr std::string_view kCsvFilterPattern = "*.csv";
// 导出全部数据 offers a third: the mapping as a SQL script for the operator's database.
inline constexpr std::string_view kSqlFilterName = "SQL脚本";
inline constexpr std::string_view kSqlFilterPattern = "*.sql";
// 转换文件中的OPENID…: the open dialog's filter for the operator's files.
inline constexpr std::string_view kOwnFileFilterName = "CSV或文本文件";
inline constexpr std::string_view kOwnFileFilterPattern = "*.csv *.txt *.tsv";

// The list's columns, in order.
struct ListColumnLayout {
  std::string_view header;
  int width;
};
inline constexpr std::array<ListColumnLayout, 3> kListColumns = {{
    {"ID", 50},
    {"原OPENID", 200},
    {"新OPENID", 200},
}};
// An OPENID with more wide letters than most: the list's font is chosen so that it fits its
// column, less the cell's own margins on both sides.
inline constexpr std::string_view kOpenIdFitSample = "oGZUMWQxKd2mZ_pR4tLwB9N-eYHc";
inline constexpr int kCellMargins = 12;
// The smallest the list's cells get for that: OPENIDs are Latin letters, legible smaller than
// Chinese.
inline constexpr int kOpenIdSmallestPixels = 9;
// A cell can hold a whole dropped file; windows show its start only, so painting stays cheap.
inline constexpr std::size_t kMaxShownCellBytes = 4096;
// The part of a cell's GBK text that a window shows: its first kMaxShownCellBytes.
std::string_view CellShownPart(std::string_view gbk);

// The list's right-click menu, in order.
enum class MenuShortcut { None, Copy, SelectAll };
struct MenuEntryLayout {
  std::string_view name;  // also the objectName of the entry's action
  std::string_view text;
  MenuShortcut shortcut;
};
inline constexpr std::array<MenuEntryLayout, 8> kListMenu = {{
    {"batchConvertAction", "批量转换空白行（每次100个）", MenuShortcut::None},
    {"readTagsAction", "获取标签和备注（原公众号）", MenuShortcut::None},
    {"restoreTagsAction", "恢复标签和备注（新公众号）", MenuShortcut::None},
    {"exportTagsAction", "导出标签和备注", MenuShortcut::None},
    {"earlierListsAction", "以前的列表…", MenuShortcut::None},
    {"applyToFileAction", "转换文件中的OPENID…", MenuShortcut::None},
    {"copyAction", "复制", MenuShortcut::Copy},
    {"selectAllAction", "全选", MenuShortcut::SelectAll},
}};

// The controls by their place in kControls and the menu's entries by theirs: the windows create,
// find and dispatch by these, never by comparing names.
enum class ControlId : std::size_t {
  List,
  OriginalGroup,
  OriginalTokenLabel,
  OriginalTokenBox,
  FetchButton,
  NewGroup,
  NewTokenLabel,
  NewTokenBox,
  AppIdLabel,
  AppIdBox,
  ConvertButton,
  SaveDialog,
  ExportOriginalButton,
  ExportAllButton,
  DropTarget,
  InstructionsGroup,
  Instructions,
  Note,
};
constexpr const ControlLayout& LayoutOf(ControlId id) {
  return kControls[static_cast<std::size_t>(id)];
}
static_assert(kControls.size() == static_cast<std::size_t>(ControlId::Note) + 1);
static_assert(LayoutOf(ControlId::List).name == "超级列表框1");
static_assert(LayoutOf(ControlId::OriginalTokenBox).name == "编辑框_原token");
static_assert(LayoutOf(ControlId::FetchButton).name == "按钮_获取原openid");
static_assert(LayoutOf(ControlId::NewTokenBox).name == "编辑框_新token");
static_assert(LayoutOf(ControlId::AppIdBox).name == "编辑框_原appid");
static_assert(LayoutOf(ControlId::ConvertButton).name == "按钮_获取新openid");
static_assert(LayoutOf(ControlId::SaveDialog).name == "通用对话框1");
static_assert(LayoutOf(ControlId::ExportOriginalButton).name == "按钮1");
static_assert(LayoutOf(ControlId::ExportAllButton).name == "按钮2");
static_assert(LayoutOf(ControlId::DropTarget).name == "拖放对象1");
static_assert(LayoutOf(ControlId::Instructions).name == "标签4");
static_assert(LayoutOf(ControlId::Note).name == "标签5");

enum class MenuEntry : std::size_t {
  BatchConvert,
  ReadTags,
  RestoreTags,
  ExportTags,
  EarlierLists,
  ApplyToFile,
  Copy,
  SelectAll,
};
constexpr const MenuEntryLayout& LayoutOf(MenuEntry entry) {
  return kListMenu[static_cast<std::size_t>(entry)];
}
static_assert(kListMenu.size() == static_cast<std::size_t>(MenuEntry::SelectAll) + 1);
static_assert(LayoutOf(MenuEntry::BatchConvert).name == "batchConvertAction");
static_assert(LayoutOf(MenuEntry::EarlierLists).name == "earlierListsAction");
static_assert(LayoutOf(MenuEntry::Copy).name == "copyAction");

// The status line: the free strip below 分组框3, left of 标签5. The text takes the whole strip,
// level with 标签5; during a run a thin progress bar runs along its bottom edge.
inline constexpr Rect kStatusStrip{486, 584, 294, 24};
inline constexpr int kStatusBarHeight = 4;

// The question before unexported new OPENIDs are lost, and its two answers; 取消 is the default.
inline constexpr std::string_view kQuitQuestion = "列表中有尚未导出的新OPENID，确定退出吗？";
inline constexpr std::string_view kQuitAnswer = "退出";
inline constexpr std::string_view kCancelAnswer = "取消";
// The caption of the control that started a run, while the run goes on: a click stops it.
inline constexpr std::string_view kStopCaption = "停止";

// The key action at the right end inside 编辑框_原token and 编辑框_新token: it opens the token
// dialog for that account.
inline constexpr std::string_view kTokenActionTip = "用AppID和AppSecret获取token";
// The part of the box the action takes, which the box's text leaves free.
inline constexpr int kTokenActionWidth = 20;
// The key the action shows, drawn in a square of kKeyGlyphSize in the window's text colour: a
// ring, then its shaft and two teeth as lines.
inline constexpr int kKeyGlyphSize = 16;
inline constexpr double kKeyGlyphStroke = 1.5;
struct GlyphRing {
  double x, y, radius;
};
struct GlyphLine {
  double x1, y1, x2, y2;
};
inline constexpr GlyphRing kKeyGlyphRing{5.0, 8.0, 3.25};
inline constexpr std::array<GlyphLine, 3> kKeyGlyphLines = {{
    {8.25, 8.0, 15.0, 8.0},
    {12.0, 8.0, 12.0, 11.5},
    {14.25, 8.0, 14.25, 10.5},
}};

// The token dialog, modal over the window: one for each token box.
inline constexpr std::string_view kTokenDialogCaptionOriginal = "获取原公众号token";
inline constexpr std::string_view kTokenDialogCaptionNew = "获取新公众号token";
// The size of the dialog's client area.
inline constexpr int kTokenDialogWidth = 420;
inline constexpr int kTokenDialogHeight = 252;
inline constexpr std::string_view kTokenDialogNote =
    "AppSecret只保存在本次运行的内存中，不写入任何文件；这种获取方式不影响公众号自己的服务器"
    "正在使用的token。获取后，token到期或失效时会自动续期。";
// Shown in 标签_结果 while the platform is asked.
inline constexpr std::string_view kTokenDialogAsking = "正在向平台获取token…";
// Its controls; 标签_结果 says why a token could not be had, and the dialog stays open.
inline constexpr std::array<ControlLayout, 8> kTokenDialogControls = {{
    {"标签_AppID", ControlKind::Label, "", {16, 19, 84, 20}, "AppID", -1},
    {"编辑框_AppID", ControlKind::EditBox, "", {104, 16, 300, 24}, "", 0},
    {"标签_AppSecret", ControlKind::Label, "", {16, 53, 84, 20}, "AppSecret", -1},
    {"编辑框_AppSecret", ControlKind::EditBox, "", {104, 50, 300, 24}, "", 1, TextStyle::Password},
    {"标签_说明",
     ControlKind::Label,
     "",
     {16, 84, 388, 54},
     kTokenDialogNote,
     -1,
     TextStyle::WordWrapped},
    {"标签_结果", ControlKind::Label, "", {16, 140, 388, 64}, "", -1, TextStyle::RedWrapped},
    {"按钮_获取", ControlKind::Button, "", {228, 212, 84, 28}, "获取", 2},
    {"按钮_取消", ControlKind::Button, "", {320, 212, 84, 28}, "取消", 3},
}};
const ControlLayout& TokenDialogControl(std::string_view name);

}  // namespace vendrel
