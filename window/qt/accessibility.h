#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <map>
#include <span>
#include <string_view>

#include "core/window_model/window_layout.h"

class QAccessibleEvent;
class QLabel;
class QMenu;
class QObject;
class QStyle;
class QTableView;
class QWidget;

// What the Qt window gives a screen reader beyond Qt's own: the window's role, the status line as
// a status bar whose text changes are told, labels as their boxes' names, readable red.
namespace vendrel {

// Once per program: the main window reads as a frame (Qt gives a plain widget "filler") and the
// widget named "statusLine" as a status bar with a text.
void InstallAccessibleRoles();
// The status line's text changed from `before`: readers that are not on it hear the new text.
void AnnounceTextChange(QLabel* line, const QString& before);
// A label's text (a dialog's error) that the operator must hear now.
void AnnounceAlert(QLabel* label);
// Sees every event the two above send, before Qt passes it on (null: none). For tests: Qt passes
// events on only while a reader listens.
void SetAccessibilityEventObserver(void (*observer)(QAccessibleEvent& event));

// Each label of `controls` that comes right before an edit box is its buddy and gives it its name;
// its access key moves the focus there.
void SetBuddies(std::span<const ControlLayout> controls,
                const std::map<std::string_view, QWidget*>& created);

// The red of 标签5 and the errors on `palette`'s window: readable, or the palette's text colour
// in a high-contrast scheme.
QColor WarningColour(const QPalette& palette);
void SetWarningColour(QLabel* label, const QPalette& palette);

// The window's style with a focus mark that shows plainly: a frame in the highlight colour, two
// pixels wide, around the button, box or list cell with the keyboard's focus, over the style
// named `base`; `owner` deletes it.
QStyle* CreateFocusStyle(const QString& base, QObject* owner);

// The list's menu at the current row, as Shift+F10 and the menu key open it.
void PopupAtCurrentRow(QMenu* menu, QTableView* list);

}  // namespace vendrel
