// 转换文件中的OPENID…: its dialog, and the file dialogs around it.
#include "window/qt/apply_file_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "window/qt/main_window.h"
#include "window/qt/native_path.h"
#include "window/qt/qt_text.h"

namespace vendrel {

// Builds the controls from top to bottom, each a child of the dialog and deleted with it. Only the
// widgets that Choice reads back are kept as members; the rest are reached through the layout and
// the signals.
ApplyFileDialog::ApplyFileDialog(const ApplyQuestion& question, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("applyFileDialog"));
  setWindowTitle(Utf8(kApplyDialogCaption));
  resize(kApplyDialogWidth, kApplyDialogHeight);
  auto* layout = new QVBoxLayout(this);
  auto* about = new QLabel(Utf8(question.about), this);
  about->setWordWrap(true);
  layout->addWidget(about);
  auto* label = new QLabel(Utf8(kApplyColumnsLabel), this);
  layout->addWidget(label);
  columns_ = new QListWidget(this);
  columns_->setObjectName(QStringLiteral("columnList"));
  label->setBuddy(columns_);
  // Row k of the list stands for question.columnLines[k], and Choice returns these row numbers, so
  // the rows must keep this order. With three lines and chosen holding 0 and 2, the first and
  // third rows start checked.
  for (std::size_t k = 0; k < question.columnLines.size(); ++k) {
    auto* item = new QListWidgetItem(Utf8(question.columnLines[k]), columns_);
    const bool chosen =
        std::find(question.chosen.begin(), question.chosen.end(), k) != question.chosen.end();
    item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
  }
  // The stretch of 1 gives the list the height left over when the dialog grows.
  layout->addWidget(columns_, 1);
  replace_ = new QRadioButton(Utf8(kApplyReplaceChoice), this);
  replace_->setObjectName(QStringLiteral("replaceChoice"));
  // Radio buttons with the same parent exclude each other, so no button group is needed. This one
  // needs no member: replace_ unchecked means that it is checked.
  auto* add = new QRadioButton(Utf8(kApplyAddColumnChoice), this);
  add->setObjectName(QStringLiteral("addColumnChoice"));
  replace_->setChecked(true);
  layout->addWidget(replace_);
  layout->addWidget(add);
  addUnknown_ = new QCheckBox(Utf8(question.addUnknownText), this);
  addUnknown_->setObjectName(QStringLiteral("addUnknownChoice"));
  // With an empty text the box is hidden, and the layout gives it no room.
  addUnknown_->setVisible(!question.addUnknownText.empty());
  layout->addWidget(addUnknown_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* convert =
      buttons->addButton(Utf8(kApplyConvertAnswer), QDialogButtonBox::AcceptRole);
  convert->setDefault(true);
  buttons->addButton(Utf8(kCancelAnswer), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Reads the answer out of the widgets, so the dialog must still exist. The column numbers come out
// in ascending order, and there are none if no row is checked.
ApplyChoice ApplyFileDialog::Choice() const {
  ApplyChoice choice;
  for (int k = 0; k < columns_->count(); ++k) {
    if (columns_->item(k)->checkState() == Qt::Checked) {
      choice.columns.push_back(static_cast<std::size_t>(k));
    }
  }
  choice.way = replace_->isChecked() ? ApplyWay::Replace : ApplyWay::AddColumn;
  choice.addUnknown = addUnknown_->isVisible() && addUnknown_->isChecked();
  return choice;
}

// A handler in dialogs_ answers in place of the real dialog, as in the two methods below.
std::optional<std::filesystem::path> MainWindow::AskOpenFileName() {
  if (dialogs_.askOpenFileName) return dialogs_.askOpenFileName();
  // Qt splits the filter at ";;": the first entry is the named pattern in brackets, the second,
  // "*", shows every file.
  const QString filter = Utf8(kOwnFileFilterName) + QStringLiteral(" (") +
                         Utf8(kOwnFileFilterPattern) + QStringLiteral(");;*");
  const QString chosen = QFileDialog::getOpenFileName(this, Utf8(kApplyDialogCaption), {}, filter);
  // Qt returns an empty string when the operator cancels; the caller gets nullopt instead.
  if (chosen.isEmpty()) return std::nullopt;
  return NativePath(chosen);
}

std::optional<ApplyChoice> MainWindow::AskApplyChoice(const ApplyQuestion& question) {
  if (dialogs_.askApplyChoice) return dialogs_.askApplyChoice(question);
  ApplyFileDialog dialog(question, this);
  // A dialog is a window of its own and does not inherit the font set on its parent.
  dialog.setFont(font());
  // Cancelling gives nullopt, which stays distinct from an accepted choice without columns.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

std::optional<std::filesystem::path> MainWindow::AskCopyFileName(
    const std::filesystem::path& proposed) {
  // The proposed path goes to Qt as UTF-16, so Chinese names do not depend on the system's narrow
  // encoding.
  if (dialogs_.askCopyFileName) return dialogs_.askCopyFileName(proposed);
  // The save dialog asks before it replaces the file there.
  const QString chosen = QFileDialog::getSaveFileName(
      this, Utf8(kApplyDialogCaption), QString::fromStdU16String(proposed.u16string()));
  if (chosen.isEmpty()) return std::nullopt;
  return NativePath(chosen);
}

}  // namespace vendrel
