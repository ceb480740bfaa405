#pragma once

// Small helpers the window's source files share.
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

// Names `widget` and puts it at its place in its parent's client area.
template <typename W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromUtf8(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

}  // namespace vendrel
