#pragma once

// The controls that show text, for the font tests of every window: one row each.
namespace vendrel::testing {

// How a control sets its text, and so where the text may go.
enum class Place { Label, Instructions, Button, Caption, Header, StatusLine };

struct FontFitCase {
  const char* control;
  Place place;
  int column = 0;  // for a header
};

inline constexpr FontFitCase kFontFitCases[] = {
    {"标签1", Place::Label},
    {"标签2", Place::Label},
    {"标签3", Place::Label},
    {"标签4", Place::Instructions},
    {"标签5", Place::Label},
    {"分组框1", Place::Caption},
    {"分组框2", Place::Caption},
    {"按钮_获取原openid", Place::Button},
    {"按钮_获取新openid", Place::Button},
    {"按钮1", Place::Button},
    {"按钮2", Place::Button},
    {"超级列表框1", Place::Header, 0},
    {"超级列表框1", Place::Header, 1},
    {"超级列表框1", Place::Header, 2},
    {"statusLine", Place::StatusLine},
};

}  // namespace vendrel::testing
