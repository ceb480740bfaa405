#include "window/qt/window_fonts.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/window_model/window_fonts.h"

#include "window/qt/qt_text.h"

namespace vendrel {
namespace {

constexpr int kUnbounded = 100'000;

QFont Sized(QFont font, int pixels) {
  font.setPixelSize(pixels);
  return font;
}

// `text`'s paragraphs (lines ended by CR LF) in `font`, each wrapped at `width`.
std::vector<std::unique_ptr<QTextLayout>> LayOutParagraphs(const QString& text, const QFont& font,
                                                           int width) {
  std::vector<std::unique_ptr<QTextLayout>> layouts;
  QTextOption option;
  // A word longer than the width breaks too, rather than run out of the label.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& paragraph : text.split(QStringLiteral("\r\n"))) {
    auto layout = std::make_unique<QTextLayout>(paragraph, font);
    layout->setTextOption(option);
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      line.setLineWidth(width);
    }
    layout->endLayout();
    layouts.push_back(std::move(layout));
  }
  return layouts;
}

bool Fits(const TextBox& box, const QFont& font) {
  const QFontMetrics metrics(font);
  const QString text = Utf8(box.text);
  if (box.lineStep == 0) {
    // Whole pixels around the text, as a control sets it.
    const QSize size =
        metrics
            .boundingRect(QRect(0, 0, kUnbounded, kUnbounded), Qt::AlignLeft | Qt::AlignTop, text)
            .size();
    return TextFits(box, size.width(), 1, size.height());
  }
  int lines = 0;
  qreal widest = 0;
  for (const auto& layout : LayOutParagraphs(text, font, box.width)) {
    lines += layout->lineCount();
    for (int i = 0; i < layout->lineCount(); ++i) {
      widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
    }
  }
  return TextFits(box, static_cast<int>(std::ceil(widest)), lines, metrics.lineSpacing());
}

// Whether `font` itself, without a fallback, has a glyph for every character of the texts:
// only then are its measures the texts' measures.
bool CoversTexts(const QFont& font, const std::vector<TextBox>& boxes) {
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid()) return false;
  for (const TextBox& box : boxes) {
    for (const uint c : Utf8(box.text).toUcs4()) {
      if (c >= 0x20 && !raw.supportsCharacter(c)) return false;
    }
  }
  return true;
}

}  // namespace

WindowFonts ChooseWindowFonts(const QFont& system) {
  const std::vector<TextBox> boxes = WindowTextBoxes();
  std::vector<QFont> families;
  if (CoversTexts(system, boxes)) families.push_back(system);
  for (std::string_view name : kFontFamilies) {
    const QFont font(Utf8(name));
    // Installed: the font database gives that family, not a substitute.
    if (QFontInfo(font).family() == font.family() && CoversTexts(font, boxes)) {
      families.push_back(font);
    }
  }
  // Without any, the system's font with its fallbacks.
  if (families.empty()) families.push_back(system);
  const FontChoice choice = ChooseFont(
      static_cast<int>(families.size()), boxes, [&](int family, int pixels, const TextBox& box) {
        return Fits(box, Sized(families[static_cast<std::size_t>(family)], pixels));
      });
  const QFont& family = families[static_cast<std::size_t>(choice.family)];
  return {Sized(family, choice.pixels),
          Sized(family, std::min(choice.pixels, kInstructionsMaxPixels)), choice.fits};
}

InstructionsLabel::InstructionsLabel(QWidget* parent) : QLabel(parent) {
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

int InstructionsLabel::LineStep() const {
  return std::min(kInstructionsLineStep, fontMetrics().lineSpacing());
}

void InstructionsLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  const QRect area = contentsRect();
  const int step = LineStep();
  // The ink of the lines centred in their step.
  const QRectF ink = QFontMetricsF(font()).tightBoundingRect(text().split("\r\n").join(' '));
  const int baseline = BaselineInStep(step, static_cast<int>(std::ceil(-ink.top())),
                                      static_cast<int>(std::ceil(ink.bottom())));
  const auto layouts = LayOutParagraphs(text(), font(), area.width());
  int lines = 0;
  for (const auto& layout : layouts) lines += layout->lineCount();
  int top = FirstLineTop(area.height(), lines, step);
  for (const auto& layout : layouts) {
    for (int i = 0; i < layout->lineCount(); ++i) {
      QTextLine line = layout->lineAt(i);
      line.setPosition(QPointF(0, top + baseline - line.ascent()));
      top += step;
    }
    layout->draw(&painter, area.topLeft());
  }
}

}  // namespace vendrel
