#pragma once

#include <QDialog>
#include <optional>

#include "core/texts/apply_texts.h"

class QCheckBox;
class QListWidget;
class QRadioButton;

namespace vendrel {

// 转换文件中的OPENID…'s dialog: the file's columns with their counts, each with a check box (the
// columns with original OPENIDs checked), the two ways (replace, the default, or add a column),
// and the check box that adds the unknown OPENIDs to the list. 转换 closes it with the choice.
class ApplyFileDialog final : public QDialog {
  Q_OBJECT

 public:
  ApplyFileDialog(const ApplyQuestion& question, QWidget* parent);
  ApplyChoice Choice() const;

 private:
  QListWidget* columns_ = nullptr;
  QRadioButton* replace_ = nullptr;
  QCheckBox* addUnknown_ = nullptr;
};

}  // namespace vendrel
