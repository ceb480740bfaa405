#include "window/qt/open_id_list_model.h"

#include <QString>
#include <QTimer>
#include <chrono>

#include "core/list/row_store.h"
#include "core/window_model/accessibility.h"
#include "core/window_model/window_layout.h"
#include "text/codepage.h"

namespace vendrel {
namespace {

constexpr std::chrono::milliseconds kReportInterval{100};

QString ShowText(std::string_view gbk) {
  return QString::fromStdString(GbkToUtf8(CellShownPart(gbk)));
}

}  // namespace

OpenIdListModel::OpenIdListModel(RowStore& rows, std::mutex& mutex, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), mutex_(mutex) {
  // A run writes thousands of cells a second: the view repaints the rows in view ten times a
  // second rather than once a row. The cue comes from the writing thread, under the rows' lock.
  rows_.SetChangeListener([this] {
    QMetaObject::invokeMethod(
        this,
        [this] { QTimer::singleShot(kReportInterval, this, &OpenIdListModel::ReportChangedRows); },
        Qt::QueuedConnection);
  });
}

OpenIdListModel::~OpenIdListModel() {
  const std::lock_guard lock(mutex_);
  rows_.SetChangeListener(nullptr);
}

int OpenIdListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  const std::lock_guard lock(mutex_);
  return rows_.RowCount();
}

int OpenIdListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kListColumns.size());
}

QVariant OpenIdListModel::data(const QModelIndex& index, int role) const {
  // The tooltip is the cell's whole text, for a cell wider than its column, then the row's tags
  // and remark once they were read.
  // A reader hears a cell's text, an empty one as empty, and a row from its ID cell with its
  // original OPENID.
  if ((role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole) ||
      !index.isValid()) {
    return {};
  }
  const int row = index.row();
  const std::lock_guard lock(mutex_);
  QString cell;
  switch (index.column()) {
    case ColumnId:
      cell = ShowText(rows_.CellText(row, ColumnId));
      break;
    case ColumnOriginalOpenId:
      cell = ShowText(rows_.OriginalView(row));
      break;
    case ColumnNewOpenId:
      cell = ShowText(rows_.NewOpenIdView(row));
      break;
    default:
      return {};
  }
  if (role == Qt::AccessibleTextRole) {
    if (index.column() == ColumnId) {
      return QString::fromStdString(
          RowName(cell.toStdString(), GbkToUtf8(CellShownPart(rows_.OriginalView(row)))));
    }
    return cell.isEmpty() ? QString::fromUtf8(kEmptyCellName) : cell;
  }
  if (role == Qt::ToolTipRole && tipSource_) {
    const std::string tags = tipSource_(rows_.OriginalView(row));
    if (!tags.empty()) cell += "\n" + QString::fromStdString(tags);
  }
  return cell;
}

QVariant OpenIdListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
      section >= static_cast<int>(kListColumns.size())) {
    return {};
  }
  return QString::fromUtf8(kListColumns[static_cast<std::size_t>(section)].header);
}

void OpenIdListModel::Reset(const std::function<void()>& change) {
  beginResetModel();
  change();
  endResetModel();
}

void OpenIdListModel::InsertRow(int row, const std::function<void()>& change) {
  beginInsertRows({}, row, row);
  change();
  endInsertRows();
}

void OpenIdListModel::ReportChangedRows() {
  std::optional<RowStore::RowRange> changed;
  {
    const std::lock_guard lock(mutex_);
    changed = rows_.TakeChangedRows();
  }
  if (!changed) return;
  emit dataChanged(index(changed->top, 0), index(changed->bottom, 2),
                   {Qt::DisplayRole, Qt::ToolTipRole});
}

}  // namespace vendrel
