// The window's status line, the list's menu, copying rows, following the converted row and the
// question before results are lost.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "core/list/txt_format.h"
#include "core/window_model/window_layout.h"
#include "window/qt/accessibility.h"
#include "window/qt/main_window.h"
#include "window/qt/open_id_list_model.h"
#include "window/qt/qt_text.h"

namespace vendrel {
namespace {

QKeySequence ShortcutOf(MenuShortcut shortcut) {
  switch (shortcut) {
    case MenuShortcut::Copy:
      return QKeySequence::Copy;
    case MenuShortcut::SelectAll:
      return QKeySequence::SelectAll;
    case MenuShortcut::None:
      break;
  }
  return {};
}

// A label that shows as much of its text as fits, ending in "…"; the tooltip holds it whole.
class ElidedLabel final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    painter.drawText(area, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
  }
};

// The list's font, made small enough that an OPENID of 28 characters fits its 200-pixel column,
// down to a size that stays legible.
QFont FontFittingOpenIds(QFont font, int columnWidth) {
  // Random letters of the OPENID alphabet, with more wide ones than an average OPENID has.
  static const QString sample = Utf8(kOpenIdFitSample);
  int pixels = QFontInfo(font).pixelSize();
  font.setPixelSize(pixels);
  while (pixels > kOpenIdSmallestPixels &&
         QFontMetrics(font).horizontalAdvance(sample) > columnWidth - kCellMargins) {
    font.setPixelSize(--pixels);
  }
  return font;
}

}  // namespace

void MainWindow::CreateStatusLineAndListMenu() {
  // The text stays centred in the strip, level with 标签5; the bar takes the strip's bottom edge.
  const Rect strip = kStatusStrip;
  statusLine_ = new ElidedLabel(clientArea_);
  statusLine_->setObjectName(QStringLiteral("statusLine"));
  statusLine_->setGeometry(strip.left, strip.top, strip.width, strip.height);
  statusLine_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  progressBar_ = new QProgressBar(clientArea_);
  progressBar_->setObjectName(QStringLiteral("progressBar"));
  progressBar_->setGeometry(strip.left, strip.top + strip.height - kStatusBarHeight, strip.width,
                            kStatusBarHeight);
  progressBar_->setTextVisible(false);
  progressBar_->hide();

  const int openIdColumnWidth = kListColumns[ColumnOriginalOpenId].width;
  超级列表框1->setFont(FontFittingOpenIds(超级列表框1->font(), openIdColumnWidth));
  // One text line per row, as a report list shows it.
  超级列表框1->verticalHeader()->setDefaultSectionSize(超级列表框1->fontMetrics().height() + 6);

  listMenu_ = new QMenu(超级列表框1);
  listMenu_->setObjectName(QStringLiteral("listMenu"));
  for (const MenuEntryLayout& entry : kListMenu) {
    QAction* action = listMenu_->addAction(Utf8(entry.text));
    action->setObjectName(Utf8(entry.name));
    if (entry.shortcut == MenuShortcut::None) continue;
    action->setShortcut(ShortcutOf(entry.shortcut));
    // The shortcuts work while the list has the focus, the menu closed.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    超级列表框1->addAction(action);
  }
  for (std::size_t i = 0; i < kListMenu.size(); ++i) {
    menuActions_[i] = listMenu_->findChild<QAction*>(Utf8(kListMenu[i].name));
  }
  超级列表框1->setContextMenuPolicy(Qt::CustomContextMenu);
  超级列表框1->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void MainWindow::BindStatusLineAndListMenu() {
  connect(超级列表框1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    listMenu_->popup(超级列表框1->viewport()->mapToGlobal(pos));
  });
  const auto bind = [this](MenuEntry entry, auto handler) {
    connect(MenuAction(entry), &QAction::triggered, this, handler);
  };
  bind(MenuEntry::BatchConvert, [this] { workflows_.ConvertEmptyRowsInBatches(); });
  bind(MenuEntry::ReadTags, [this] { workflows_.ReadTagsAndRemarks(); });
  bind(MenuEntry::RestoreTags, [this] { workflows_.RestoreTagsAndRemarks(); });
  bind(MenuEntry::ExportTags, [this] { workflows_.ExportTagsAndRemarks(); });
  bind(MenuEntry::EarlierLists, [this] { ShowEarlierLists(); });
  bind(MenuEntry::ApplyToFile, [this] { workflows_.ApplyMappingToOwnFile(); });
  bind(MenuEntry::Copy, [this] { CopySelectedRows(); });
  bind(MenuEntry::SelectAll, [this] { 超级列表框1->selectAll(); });
  // Esc stops a run, as its 停止 does.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    if (workflows_.Running()) workflows_.StopRun();
  });
  // Scrolling by hand (wheel, bar, keys on the bar) stops the list following a run.
  connect(超级列表框1->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
    if (!following_) operatorScrolled_ = true;
  });
}

void MainWindow::ShowStatus(const Text& text, StatusTone tone) {
  ShowStatusWithDetail(text, text, tone);
}

void MainWindow::ShowStatusWithDetail(const Text& text, const Text& detail, StatusTone tone) {
  SetStatusText(text, detail, tone);
}

void MainWindow::ShowProgress(const Text& text, long long done, long long total) {
  ShowProgressWithDetail(text, text, done, total);
}

void MainWindow::ShowProgressWithDetail(const Text& text, const Text& detail, long long done,
                                        long long total) {
  SetStatusText(text, detail, StatusTone::Normal);
  // The bar counts in thousandths, whatever the number of rows.
  const int permille =
      total > 0 ? static_cast<int>(std::clamp(done, 0LL, total) * 1000 / total) : 0;
  progressBar_->setRange(0, 1000);
  progressBar_->setValue(permille);
  progressBar_->show();
}

void MainWindow::SetStatusText(const Text& text, const Text& detail, StatusTone tone) {
  progressBar_->hide();
  statusText_ = FromGbk(text);
  statusDetail_ = FromGbk(detail.empty() ? text : detail);
  statusTone_ = tone;
  RenderStatus();
}

void MainWindow::SetStatusMark(const Text& mark, const Text& detail) {
  statusMark_ = FromGbk(mark);
  statusMarkDetail_ = FromGbk(detail);
  RenderStatus();
}

void MainWindow::RenderStatus() {
  // While the mark stands the whole line is red, whatever it shows.
  const bool marked = !statusMark_.isEmpty();
  const QString before = statusLine_->text();
  statusLine_->setText(statusMark_ + statusText_);
  statusLine_->setToolTip(marked ? statusMarkDetail_ + QStringLiteral("\n") + statusDetail_
                                 : statusDetail_);
  statusLine_->setProperty("error", marked || statusTone_ == StatusTone::Error);
  ApplyColours();
  if (statusLine_->text() != before) AnnounceTextChange(statusLine_, before);
}

void MainWindow::RequestAttention() {
  if (dialogs_.requestAttention) {
    dialogs_.requestAttention();
    return;
  }
  QApplication::alert(this);
}

void MainWindow::SetRunning(RunKind kind, bool running) {
  // The control that started the run stops it; the others wait for its end.
  const QString stop = Utf8(kStopCaption);
  const auto set = [&](auto* control, RunKind its, const QString& caption) {
    control->setText(running && kind == its ? stop : caption);
    control->setEnabled(!running || kind == its);
  };
  set(按钮_获取原openid, RunKind::Fetch, fetchCaption_);
  set(按钮_获取新openid, RunKind::Convert, convertCaption_);
  for (std::size_t i = 0; i < kListMenu.size(); ++i) {
    const auto entry = static_cast<MenuEntry>(i);
    const bool stops = running && RunOfMenuEntry(entry) == kind;
    menuActions_[i]->setText(Utf8(stops ? kStopCaption : kListMenu[i].text));
    menuActions_[i]->setEnabled(
        MenuEntryEnabledDuring(entry, running ? std::optional(kind) : std::nullopt));
  }
  for (QLineEdit* box : {编辑框_原token, 编辑框_新token, 编辑框_原appid}) box->setReadOnly(running);
  for (QAction* action : tokenActions_) action->setEnabled(!running);
  if (running) operatorScrolled_ = false;
}

void MainWindow::FollowRow(int row) {
  if (operatorScrolled_ || row < 0 || row >= RowCount()) return;
  following_ = true;
  超级列表框1->scrollTo(model_->index(row, ColumnNewOpenId));
  following_ = false;
}

QString MainWindow::SelectedRowsText() const {
  // Row ranges of the selection, in list order: selecting all of a million rows is one range.
  std::vector<std::pair<int, int>> ranges;
  const auto lock = RowsLock();
  for (const QItemSelectionRange& range : 超级列表框1->selectionModel()->selection()) {
    ranges.emplace_back(range.top(), range.bottom());
  }
  std::sort(ranges.begin(), ranges.end());
  Text text;
  int next = 0;  // rows below this one are copied already
  for (const auto& [top, bottom] : ranges) {
    for (int row = std::max(top, next); row <= bottom; ++row) {
      AppendListFileLine(text, Rows().OriginalView(row), Rows().NewOpenIdView(row),
                         ListFileLayout::AllData);
    }
    next = std::max(next, bottom + 1);
  }
  return FromGbk(text);
}

void MainWindow::CopySelectedRows() {
  const QString text = SelectedRowsText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

bool MainWindow::AskQuit(const std::string& text) {
  const QString question = Utf8(text);
  if (dialogs_.askQuit) return dialogs_.askQuit(question);
  QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton, this);
  QPushButton* quit = box.addButton(Utf8(kQuitAnswer), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(Utf8(kCancelAnswer), QMessageBox::RejectRole);
  box.setDefaultButton(cancel);
  box.exec();
  return box.clickedButton() == quit;
}

}  // namespace vendrel
