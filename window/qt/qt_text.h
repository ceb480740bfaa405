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
// The window's own texts, which the core keeps in UTF-8.
inline QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace vendrel
