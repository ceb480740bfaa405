#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <span>
#include <string_view>

#include "core/window_model/window_layout.h"
#include "window/qt/qt_text.h"

class QLabel;

// The Qt widgets of the core's layout table, for the main window and its dialogs.
namespace vendrel {

// The widgets of `controls`, named and at their places, parents before children; `wrappedLabel`
// makes the labels whose text wraps. Controls without a window of their own make none.
std::map<std::string_view, QWidget*> CreateControls(
    std::span<const ControlLayout> controls, QWidget* window,
    const std::function<QLabel*(QWidget* parent)>& wrappedLabel);
// The focus moves through the controls in the table's tab order.
void SetTabOrder(std::span<const ControlLayout> controls,
                 const std::map<std::string_view, QWidget*>& created);

// The key of the token boxes' action, in `colour`, crisp at the screen's pixel ratio.
QIcon KeyIcon(const QColor& colour, qreal pixelRatio);

}  // namespace vendrel
