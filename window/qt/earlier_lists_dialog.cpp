/*
 * Shows the earlier lists in a table, where one can be opened or deleted. Refresh fills lists_ and
 * the table together, so that a row's number is also its index in lists_. Chosen relies on this to
 * turn the current row into an entry, and the buttons' state and both actions go through it.
 * Opening closes the dialog first, while deleting keeps it open and reads the lists again.
 */
#include "window/qt/earlier_lists_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>

#include "core/texts/work_file_texts.h"
#include "window/qt/qt_text.h"

namespace vendrel {

// Only a reference to workflows is kept, so it must outlive the dialog. DeleteChosen calls
// confirmDelete without testing it, so it must hold a function.
EarlierListsDialog::EarlierListsDialog(Workflows& workflows, Confirm confirmDelete, QWidget* parent)
    : QDialog(parent), workflows_(workflows), confirmDelete_(std::move(confirmDelete)) {
  setObjectName(QStringLiteral("earlierListsDialog"));
  setWindowTitle(Utf8(kEarlierListsTitle));
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(Utf8(kEarlierListsNote), this);
  note->setWordWrap(true);
  layout->addWidget(note);
  table_ = new QTreeWidget(this);
  table_->setObjectName(QStringLiteral("earlierLists"));
  table_->setRootIsDecorated(false);
  table_->setUniformRowHeights(true);
  QStringList headers;
  for (const std::string_view header : kEarlierListsColumns) headers << Utf8(header);
  table_->setHeaderLabels(headers);
  for (int column = 0; column < static_cast<int>(kEarlierListsColumnWidths.size()); ++column) {
    table_->setColumnWidth(column, kEarlierListsColumnWidths[static_cast<std::size_t>(column)]);
  }
  layout->addWidget(table_);
  auto* buttons = new QDialogButtonBox(this);
  openButton_ = buttons->addButton(Utf8(kOpenEarlierAnswer), QDialogButtonBox::AcceptRole);
  openButton_->setObjectName(QStringLiteral("openButton"));
  // A button with ActionRole neither accepts nor rejects the dialog, which therefore stays open
  // after a deletion.
  deleteButton_ = buttons->addButton(Utf8(kDeleteEarlierAnswer), QDialogButtonBox::ActionRole);
  deleteButton_->setObjectName(QStringLiteral("deleteButton"));
  QPushButton* close = buttons->addButton(Utf8(kCloseEarlierAnswer), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("closeButton"));
  layout->addWidget(buttons);
  connect(openButton_, &QPushButton::clicked, this, &EarlierListsDialog::OpenChosen);
  connect(deleteButton_, &QPushButton::clicked, this, &EarlierListsDialog::DeleteChosen);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // A double click bypasses the open button and its disabled state, so OpenChosen checks again
  // that the entry is readable.
  connect(table_, &QTreeWidget::itemDoubleClicked, this, &EarlierListsDialog::OpenChosen);
  connect(table_, &QTreeWidget::currentItemChanged, this, [this] {
    const EarlierList* chosen = Chosen();
    openButton_->setEnabled(chosen != nullptr && chosen->readable);
    deleteButton_->setEnabled(chosen != nullptr);
  });
  resize(700, 320);
  Refresh();
}

void EarlierListsDialog::Refresh() {
  lists_ = workflows_.EarlierLists();
  table_->clear();
  // One moment serves every row, so all cells are worked out against the same time.
  const auto now = std::chrono::system_clock::now();
  for (const EarlierList& list : lists_) {
    QStringList cells;
    for (const std::string& cell : EarlierListCells(list, now)) cells << Utf8(cell);
    auto* item = new QTreeWidgetItem(table_, cells);
    for (int column = 1; column < 3; ++column) item->setTextAlignment(column, Qt::AlignRight);
  }
  if (lists_.empty()) {
    // This row only carries a text. It has no entry behind it: lists_ is empty, so Chosen returns
    // null even for row 0.
    auto* item = new QTreeWidgetItem(table_, QStringList{Utf8(kEarlierListsEmpty)});
    item->setFlags(Qt::NoItemFlags);
  } else {
    table_->setCurrentItem(table_->topLevelItem(0));
  }
  // Set here as well, because the signal may have come while the table and lists_ were out of
  // step, or not at all when there are no lists.
  const EarlierList* chosen = Chosen();
  openButton_->setEnabled(chosen != nullptr && chosen->readable);
  deleteButton_->setEnabled(chosen != nullptr);
}

// Without a current item the index is -1 and the result is null. The pointer leads into lists_ and
// is good only until the next Refresh.
const EarlierList* EarlierListsDialog::Chosen() const {
  const int row = table_->indexOfTopLevelItem(table_->currentItem());
  if (row < 0 || row >= static_cast<int>(lists_.size())) return nullptr;
  return &lists_[static_cast<std::size_t>(row)];
}

void EarlierListsDialog::OpenChosen() {
  const EarlierList* chosen = Chosen();
  if (chosen == nullptr || !chosen->readable) return;
  // Copied so that the entry no longer depends on lists_ once the dialog has closed. accept()
  // emits finished, so the main window takes the focus back before the list is opened.
  const EarlierList list = *chosen;
  accept();
  workflows_.OpenEarlierList(list);
}

void EarlierListsDialog::DeleteChosen() {
  const EarlierList* chosen = Chosen();
  // Unlike opening, deleting does not ask for a readable entry.
  if (chosen == nullptr) return;
  const QString question = Utf8(DeleteEarlierQuestion(*chosen, std::chrono::system_clock::now()));
  if (!confirmDelete_(question)) return;
  workflows_.DeleteEarlierList(*chosen);
  // Replaces lists_, so `chosen` must not be used after this.
  Refresh();
}

}  // namespace vendrel
