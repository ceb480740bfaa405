// Every text of the window whole, with each CJK font installed: measured on the real widgets in
// the fonts they resolved, against the places the layout gives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <algorithm>
#include <iostream>
#include <optional>
#include <sstream>

#include "core/window_model/window_fonts.h"
#include "tests/window/font_fit_cases.h"
#include "window/qt/main_window.h"
#include "window/qt/qt_text.h"
#include "window/qt/window_fonts.h"

namespace vendrel {
namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

using Case = testing::FontFitCase;
using testing::Place;

// A text measured where its control puts it.
struct Measured {
  QString text;
  QFont font;
  QRect area;  // the space the control has for it
  QRect used;  // the text's bounding rectangle as the control sets it
};

const TextBox& CoreBox(std::string_view control) {
  static const std::vector<TextBox> boxes = WindowTextBoxes();
  return *std::find_if(boxes.begin(), boxes.end(),
                       [&](const TextBox& box) { return box.control == control; });
}

// Rows with ink in the middle of each line's step, read from the label as painted.
std::vector<bool> LinesWithInk(QLabel& label, int step) {
  const QImage image = label.grab().toImage();
  std::vector<bool> inked;
  for (int top = 0; top + step <= image.height(); top += step) {
    bool ink = false;
    for (int y = top + 3; y < top + step - 3 && !ink; ++y) {
      for (int x = 0; x < image.width() && !ink; ++x) ink = qGray(image.pixel(x, y)) < 128;
    }
    inked.push_back(ink);
  }
  return inked;
}

class FontFitTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    family = QString::fromUtf8(GetParam());
    if (QFontInfo(QFont(family)).family() != family) {
      GTEST_SKIP() << GetParam() << " is not installed";
    }
    QApplication::setFont(QFont(family));
    window.emplace(state);
    window->show();
  }

  void TearDown() override {
    window.reset();
    QApplication::setFont(systemFont);
  }

  template <typename W>
  W* Find(const char* name) {
    W* widget = window->findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  Measured Measure(const Case& c) {
    Measured m;
    QWidget* widget = Find<QWidget>(c.control);
    if (widget == nullptr) return m;
    m.font = widget->font();
    const QFontMetrics metrics(m.font);
    QStyle* style = widget->style();
    switch (c.place) {
      case Place::Label:
      case Place::StatusLine: {
        auto* label = static_cast<QLabel*>(widget);
        m.text = label->text();
        m.area = label->contentsRect();
        // The status line shows what fits, elided, and the whole text in its tooltip.
        const QString shown = c.place == Place::StatusLine
                                  ? metrics.elidedText(m.text, Qt::ElideRight, m.area.width())
                                  : m.text;
        // A label with a buddy underlines its access key rather than showing "&".
        const int mnemonic = label->buddy() != nullptr ? Qt::TextShowMnemonic : 0;
        m.used =
            metrics.boundingRect(m.area, static_cast<int>(label->alignment()) | mnemonic, shown);
        break;
      }
      case Place::Instructions: {
        auto* label = static_cast<QLabel*>(widget);
        m.text = label->text();
        m.area = label->contentsRect();
        // Wrapped as the font wraps it, a line every step the label sets.
        const QRect natural =
            metrics.boundingRect(m.area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m.text);
        const int lines = qRound(static_cast<double>(natural.height()) / metrics.lineSpacing());
        const auto* instructions = dynamic_cast<InstructionsLabel*>(label);
        const int step = instructions != nullptr ? instructions->LineStep() : metrics.lineSpacing();
        m.used = QRect(natural.left(), natural.top(), natural.width(), lines * step);
        break;
      }
      case Place::Button: {
        auto* button = static_cast<QPushButton*>(widget);
        m.text = button->text();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = m.text;
        // Inside the frame, and clear of it by the margin the style keeps around a label.
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) / 2;
        m.area = style->subElementRect(QStyle::SE_PushButtonContents, &option, button)
                     .adjusted(margin, margin, -margin, -margin);
        m.used = metrics.boundingRect(m.area, Qt::AlignCenter | Qt::TextShowMnemonic, m.text);
        break;
      }
      case Place::Caption: {
        auto* box = static_cast<QGroupBox*>(widget);
        m.text = box->title();
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = m.text;
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.textAlignment = box->alignment();
        const QRect label =
            style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        // Within the box's width, above the first control it frames.
        int firstChildTop = box->height();
        for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
          firstChildTop = std::min(firstChildTop, child->y());
        }
        m.area = QRect(0, 0, box->width(), firstChildTop);
        m.used = metrics.boundingRect(label, Qt::AlignLeft | Qt::AlignVCenter, m.text);
        break;
      }
      case Place::Header: {
        QHeaderView* header = static_cast<QTableView*>(widget)->horizontalHeader();
        m.font = header->font();
        const QFontMetrics headerMetrics(m.font);
        m.text = header->model()->headerData(c.column, Qt::Horizontal).toString();
        const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        m.area = QRect(header->sectionViewportPosition(c.column), 0, header->sectionSize(c.column),
                       header->height())
                     .adjusted(margin, 0, -margin, 0);
        m.used = headerMetrics.boundingRect(m.area, static_cast<int>(header->defaultAlignment()),
                                            m.text);
        break;
      }
    }
    return m;
  }

  QString family;
  QFont systemFont = QApplication::font();
  WindowState state;
  std::optional<MainWindow> window;
};

TEST_P(FontFitTest, EveryTextFitsItsControl) {
  // A long run's text during a run, beside the progress bar.
  window->ShowProgress(ToGbk(Utf8(CoreBox("statusLine").text)), 13'032, 25'000);

  // The figures: the control whose text comes closest to its height, and to its width.
  struct Tightest {
    double share = 0;
    std::string figures;
  } tightest[2];
  for (const Case& c : testing::kFontFitCases) {
    const Measured m = Measure(c);
    const std::string where =
        family.toStdString() + ", " + c.control + " \"" + m.text.toStdString().substr(0, 30) + "\"";
    EXPECT_EQ(QFontInfo(m.font).family(), family) << where;
    EXPECT_GE(QFontInfo(m.font).pixelSize(), kSmallestFontPixels) << where;
    EXPECT_FALSE(m.text.isEmpty()) << where;
    EXPECT_TRUE(m.area.contains(m.used))
        << where << ": text " << m.used.width() << "x" << m.used.height() << " at " << m.used.left()
        << "," << m.used.top() << ", space " << m.area.width() << "x" << m.area.height() << " at "
        << m.area.left() << "," << m.area.top();
    const double shares[2] = {static_cast<double>(m.used.height()) / m.area.height(),
                              static_cast<double>(m.used.width()) / m.area.width()};
    for (int i = 0; i < 2; ++i) {
      if (shares[i] <= tightest[i].share || (i == 1 && c.place == Place::StatusLine)) continue;
      std::ostringstream text;
      text << c.control << " " << m.used.width() << "x" << m.used.height() << " in "
           << m.area.width() << "x" << m.area.height();
      tightest[i] = {shares[i], text.str()};
    }
  }
  EXPECT_EQ(Find<QLabel>("statusLine")->toolTip(), Utf8(CoreBox("statusLine").text));

  const QFont windowFont = Find<QWidget>("标签1")->font();
  std::cout << family.toStdString() << ": window " << QFontInfo(windowFont).pixelSize()
            << " px, 标签4 " << QFontInfo(Find<QWidget>("标签4")->font()).pixelSize()
            << " px, list " << QFontInfo(Find<QWidget>("超级列表框1")->font()).pixelSize()
            << " px; tightest in height " << tightest[0].figures << ", in width "
            << tightest[1].figures << "\n";
}

// 标签4 as painted: a line of ink in each step of a non-empty line, none in an empty line's, so
// all fifteen are inside the label.
TEST_P(FontFitTest, InstructionsShowAllFifteenLines) {
  auto* label = Find<QLabel>("标签4");
  ASSERT_NE(label, nullptr);
  EXPECT_LT(QFontInfo(label->font()).pixelSize(), kInstructionsLineStep);
  const int step = std::min(kInstructionsLineStep, QFontMetrics(label->font()).lineSpacing());
  const std::vector<bool> inked = LinesWithInk(*label, step);
  ASSERT_GE(inked.size(), kInstructionLines.size());
  for (std::size_t line = 0; line < inked.size(); ++line) {
    const bool text = line < kInstructionLines.size() && !kInstructionLines[line].empty();
    EXPECT_EQ(inked[line], text) << family.toStdString() << ", line " << line + 1;
  }
  // Nothing cut at the top, the right or the bottom.
  const QImage image = label->grab().toImage();
  int inkAtEdges = 0;
  for (int y = 0; y < image.height(); ++y) {
    inkAtEdges += qGray(image.pixel(image.width() - 1, y)) < 128 ? 1 : 0;
  }
  for (int x = 0; x < image.width(); ++x) {
    inkAtEdges += qGray(image.pixel(x, 0)) < 128 ? 1 : 0;
    inkAtEdges += qGray(image.pixel(x, image.height() - 1)) < 128 ? 1 : 0;
  }
  EXPECT_EQ(inkAtEdges, 0) << family.toStdString();
}

INSTANTIATE_TEST_SUITE_P(CjkFonts, FontFitTest,
                         ::testing::Values("Noto Sans CJK SC", "WenQuanYi Micro Hei"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

}  // namespace
}  // namespace vendrel
