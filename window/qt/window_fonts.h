#pragma once

#include <QFont>
#include <QLabel>

// The window's fonts, measured with the fonts the system really has.
namespace vendrel {

struct WindowFonts {
  QFont window;        // every control's but 标签4's and the list's
  QFont instructions;  // 标签4's
  bool fit = false;    // false: no family fits, the texts are set as small as is readable
};

// The first of the system's UI font (`system`) and the installed kFontFamilies at the largest size
// at which every text of the window fits its place.
WindowFonts ChooseWindowFonts(const QFont& system);

// 标签4: its paragraphs wrapped at its width and their lines a fixed step apart, as tight as its
// height needs, so that all fifteen show whatever the font's own line spacing.
class InstructionsLabel final : public QLabel {
 public:
  explicit InstructionsLabel(QWidget* parent);
  // Pixels from one line to the next: the step 标签4's height allows, or the font's own spacing
  // where that is closer.
  int LineStep() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vendrel
