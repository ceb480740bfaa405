/*
 * Gives screen readers and keyboard users what the stock widgets leave out. A factory registered
 * with Qt picks the accessible interface for the main window and the status line, and the announce
 * functions send events through one place where an observer can watch them. A proxy style paints
 * focus frames and high-contrast edges over the base style's drawing. The rest ties labels to
 * their edit boxes, colours warnings to suit the palette and opens a menu at the list's current
 * row.
 */
#include "window/qt/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTableView>

#include "core/window_model/accessibility.h"
#include "window/qt/qt_text.h"

namespace vendrel {
namespace {

// The status line: a status bar named 状态 whose value and text are what it shows.
class StatusLineAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit StatusLineAccessible(QWidget* line) : QAccessibleWidget(line, QAccessible::StatusBar) {}

  // Qt finds the text interface only through this call. The cast matters: with two base classes
  // the text part lies at another address than the object itself, and a void pointer can't be
  // adjusted later.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  // The name stays fixed while value and description follow the label, so a reader can tell what
  // the line is from what it says now.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return Utf8(kStatusLineName);
    if (t == QAccessible::Value || t == QAccessible::Description) return Shown();
    return QAccessibleWidget::text(t);
  }

  // The text interface: read only, no selection.
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  // end is exclusive: text(2, 5) returns the three characters at 2, 3 and 4.
  QString text(int start, int end) const override { return Shown().mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(Shown().size()); }
  QRect characterRect(int) const override { return {}; }
  // -1 means no character at that point; positions within the line aren't reported.
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    // An empty string with the range 0 to the full length reports the whole text as one run
    // without special attributes.
    return {};
  }

 private:
  // Read from the label at each call, so nothing here can go stale. The unchecked cast holds
  // because Roles creates this class only under the key "QLabel".
  QString Shown() const { return static_cast<const QLabel*>(widget())->text(); }
};

// Qt calls this with an object's class name and, if nothing answers, with those of its base
// classes. Null passes the object on to Qt's other factories; an interface returned here belongs
// to Qt from then on.
QAccessibleInterface* Roles(const QString& key, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  // The keys are compared as text: renaming the class, its namespace or the label's object name
  // would drop the role without a compile error.
  if (key == QStringLiteral("vendrel::MainWindow")) {
    return new QAccessibleWidget(widget, QAccessible::Window);
  }
  if (key == QStringLiteral("QLabel") && object->objectName() == QStringLiteral("statusLine")) {
    return new StatusLineAccessible(widget);
  }
  return nullptr;
}

QColor ColourOf(Rgb colour) {
  return {colour.r, colour.g, colour.b};
}

Rgb RgbOf(const QColor& colour) {
  return {static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
          static_cast<std::uint8_t>(colour.blue())};
}

// Draws what the base style draws, then the focus frame over the control with the focus.
class FocusStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    // The base style draws first, since whatever it painted later would cover the frame.
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton) Mark(option, painter, option->rect);
  }
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_FrameLineEdit) Mark(option, painter, option->rect);
    // The current cell of a list with the focus: its whole row is marked by the selection, the
    // cell by a frame.
    if (element == PE_FrameFocusRect && qobject_cast<const QAbstractItemView*>(widget) != nullptr) {
      // Calls Frame rather than Mark, so cells get the focus frame but no high-contrast edge.
      Frame(option, painter, option->rect);
    }
  }

 private:
  static void Mark(const QStyleOption* option, QPainter* painter, const QRect& area) {
    // Focus wins: a focused control gets the Highlight frame and the contrast edge is skipped, so
    // the two are never drawn together.
    if ((option->state & State_HasFocus) != 0) return Frame(option, painter, area);
    // In a high-contrast scheme the style's shaded edges vanish: every box and button keeps an
    // edge in the scheme's text colour.
    const QPalette& palette = option->palette;
    // Judged from the option's palette at each paint, so a changed colour scheme shows at the next
    // repaint.
    if (LooksHighContrast(RgbOf(palette.color(QPalette::Window)),
                          RgbOf(palette.color(QPalette::WindowText)))) {
      painter->save();
      painter->setPen(QPen(palette.color(QPalette::WindowText), 1));
      painter->setBrush(Qt::NoBrush);
      // A pen is centred on its path, so half its width is taken off each side: for an area 100
      // wide the path runs from 0.5 to 99.5 and the line covers 0 to 1 and 99 to 100, inside the
      // area.
      painter->drawRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5));
      painter->restore();
    }
  }
  static void Frame(const QStyleOption* option, QPainter* painter, const QRect& area) {
    painter->save();
    painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    // As the pen is 2 wide the inset is 1: the frame's sides cover 0 to 2 and 98 to 100 of a width
    // of 100.
    painter->drawRect(QRectF(area).adjusted(1, 1, -1, -1));
    painter->restore();
  }
};

void (*eventObserver)(QAccessibleEvent& event) = nullptr;

// The observer runs first, on the caller's stack, and sees the event before Qt does.
void Send(QAccessibleEvent& event) {
  if (eventObserver != nullptr) eventObserver(event);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

// Holds a single observer: a new one replaces the last, and null turns observing off.
void SetAccessibilityEventObserver(void (*observer)(QAccessibleEvent& event)) {
  eventObserver = observer;
}

void InstallAccessibleRoles() {
  // A local static is initialised once, so repeated calls don't register the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(&Roles);
    return true;
  }();
  (void)installed;
}

// Call it after the label has its new text, with the old text in before: the new one is read from
// the label. The change is reported as a replacement from position 0, then as a new value.
void AnnounceTextChange(QLabel* line, const QString& before) {
  QAccessibleTextUpdateEvent update(line, 0, before, line->text());
  Send(update);
  QAccessibleValueChangeEvent value(line, line->text());
  Send(value);
}

void AnnounceAlert(QLabel* label) {
  QAccessibleEvent alert(label, QAccessible::Alert);
  Send(alert);
}

void SetBuddies(std::span<const ControlLayout> controls,
                const std::map<std::string_view, QWidget*>& created) {
  // Pairs a label only with the edit box right after it: in Label, EditBox, Label, Label, EditBox
  // the pairs are 0-1 and 3-4. Writing i + 1 < size keeps an empty span out of the loop, where
  // size - 1 would wrap. A paired name missing from created makes at() throw.
  for (std::size_t i = 0; i + 1 < controls.size(); ++i) {
    if (controls[i].kind != ControlKind::Label || controls[i + 1].kind != ControlKind::EditBox) {
      continue;
    }
    auto* label = static_cast<QLabel*>(created.at(controls[i].name));
    QWidget* box = created.at(controls[i + 1].name);
    label->setBuddy(box);
    box->setAccessibleName(Utf8(controls[i].text));
  }
}

QColor WarningColour(const QPalette& palette) {
  return ColourOf(WarningTextColour(RgbOf(palette.color(QPalette::Window)),
                                    RgbOf(palette.color(QPalette::WindowText)), false));
}

// Changes one role in a copy of the label's palette and keeps the others. The colour is worked out
// from the palette passed in, because the label's own text colour may already be a warning colour
// from an earlier call. Call again when the palette changes.
void SetWarningColour(QLabel* label, const QPalette& palette) {
  QPalette own = label->palette();
  own.setColor(QPalette::WindowText, WarningColour(palette));
  label->setPalette(own);
}

QStyle* CreateFocusStyle(const QString& base, QObject* owner) {
  auto* style = new FocusStyle(base);
  // The owner deletes the style, so callers must not.
  style->setParent(owner);
  return style;
}

// Falls back to the first row when no cell is current, without making it current; an empty list
// opens the menu at the viewport's top left corner.
void PopupAtCurrentRow(QMenu* menu, QTableView* list) {
  QModelIndex current = list->currentIndex();
  if (!current.isValid() && list->model()->rowCount() > 0) current = list->model()->index(0, 0);
  QPoint at(0, 0);
  if (current.isValid()) {
    list->scrollTo(current);
    // Must follow scrollTo, which can move the row. Column 0 puts the menu at the row's left end
    // whichever cell is current.
    const QRect row = list->visualRect(current.siblingAtColumn(0));
    at = row.bottomLeft();
  }
  // visualRect gives viewport coordinates, so the viewport does the mapping, not the list with its
  // headers. popup returns at once, so the menu has to outlive this call.
  menu->popup(list->viewport()->mapToGlobal(at));
}

}  // namespace vendrel
