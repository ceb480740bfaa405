#pragma once

// Texts between the core (GBK) and Qt (Unicode).
#include <QString>
#include <string_view>

#include "text/codepage.h"
#include "text/text.h"

namespace vendrel {

// Texts cross into Unicode and back only in the window.
inline QString FromGbk(std::string_view gbk) {
  return QString::fromStdString(GbkToUtf8(gbk));
}
inline Text ToGbk(const QString& text) {
  return Utf8ToGbk(text.toStdString());
}

}  // namespace vendrel
