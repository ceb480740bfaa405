#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "core/workflows/workflows.h"

class QPushButton;
class QTreeWidget;

namespace vendrel {

// 以前的列表…: the lists that later ones replaced, with their time, rows, new OPENIDs and whether
// they were exported. 打开 makes the chosen one the current list and closes; 删除 forgets it for
// good once `confirmDelete` agrees; 关闭 closes.
class EarlierListsDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(EarlierListsDialog)

 public:
  using Confirm = std::function<bool(const QString& question)>;
  EarlierListsDialog(Workflows& workflows, Confirm confirmDelete, QWidget* parent);

  // Reads the earlier lists again.
  void Refresh();

 private:
  const EarlierList* Chosen() const;
  void OpenChosen();
  void DeleteChosen();

  Workflows& workflows_;
  Confirm confirmDelete_;
  std::vector<EarlierList> lists_;
  QTreeWidget* table_ = nullptr;
  QPushButton* openButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
};

}  // namespace vendrel
