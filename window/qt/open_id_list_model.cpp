#include "window/qt/open_id_list_model.h"

#include <QString>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include "text/codepage.h"

namespace vendrel {
namespace {

constexpr std::chrono::milliseconds kReportInterval{100};

// A cell can hold a whole dropped file; the list shows its start only.
constexpr std::size_t kMaxShownBytes = 4096;

QString ShowText(std::string_view gbk) {
  return QString::fromStdString(GbkToUtf8(gbk.substr(0, kMaxShownBytes)));
}

// Empties a container and frees its storage.
template <typename C>
void FreeAll(C& container) {
  C().swap(container);
}

bool IsSequenceNumber(std::string_view text, int row) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, row + 1).ptr;
  return text == std::string_view(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

OpenIdListModel::OpenIdListModel(QObject* parent) : QAbstractTableModel(parent) {}

int OpenIdListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : RowCount();
}

int OpenIdListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant OpenIdListModel::data(const QModelIndex& index, int role) const {
  // The tooltip is the cell's whole text, for a cell wider than its column.
  if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid()) return {};
  const int row = index.row();
  if (row >= RowCount()) return {};
  switch (index.column()) {
    case 0:
      if (idKinds_[row] == IdSequence) return QString::number(row + 1);
      return idKinds_[row] == IdOther ? ShowText(otherIds_.at(row)) : QString();
    case 1:
      return ShowText(View(rows_[row].original));
    case 2:
      return ShowText(View(rows_[row].newOpenId));
    default:
      return {};
  }
}

QVariant OpenIdListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  switch (section) {
    case 0:
      return QStringLiteral("ID");
    case 1:
      return QStringLiteral("原OPENID");
    case 2:
      return QStringLiteral("新OPENID");
    default:
      return {};
  }
}

void OpenIdListModel::DeleteAllRows() {
  beginResetModel();
  ReleaseRows();
  endResetModel();
}

void OpenIdListModel::ReleaseRows() {
  unexported_ = false;
  // Assigning {} would keep the old buffers; a replaced million-row list must give them back.
  FreeAll(rows_);
  FreeAll(idKinds_);
  FreeAll(otherIds_);
  FreeAll(arena_);
  garbageBytes_ = 0;
}

int OpenIdListModel::AppendRow() {
  const int row = RowCount();
  beginInsertRows({}, row, row);
  rows_.emplace_back();
  idKinds_.push_back(IdEmpty);
  endInsertRows();
  return row;
}

Text OpenIdListModel::CellText(int row, int column) const {
  if (row < 0 || row >= RowCount()) return {};
  switch (column) {
    case 0:
      if (idKinds_[row] == IdSequence) return std::to_string(row + 1);
      return idKinds_[row] == IdOther ? otherIds_.at(row) : Text();
    case 1:
      return Text(View(rows_[row].original));
    case 2:
      return Text(View(rows_[row].newOpenId));
    default:
      return {};
  }
}

void OpenIdListModel::SetCellText(int row, int column, std::string_view text) {
  if (row < 0 || row >= RowCount() || column < 0 || column > 2) return;
  if (column == 0) {
    otherIds_.erase(row);
    if (text.empty()) {
      idKinds_[row] = IdEmpty;
    } else if (IsSequenceNumber(text, row)) {
      idKinds_[row] = IdSequence;
    } else {
      idKinds_[row] = IdOther;
      otherIds_.emplace(row, Text(text));
    }
  } else {
    Slice& slice = column == 1 ? rows_[row].original : rows_[row].newOpenId;
    if (column == 2 && !text.empty() && View(slice) != text) unexported_ = true;
    Store(slice, text);
  }
  ChangedRow(row);
}

void OpenIdListModel::ReplaceRows(std::span<const std::string_view> originalOpenIds) {
  beginResetModel();
  ReleaseRows();
  std::size_t bytes = 0;
  for (const std::string_view text : originalOpenIds) bytes += text.size();
  arena_.reserve(bytes);
  rows_.reserve(originalOpenIds.size());
  for (const std::string_view text : originalOpenIds) {
    rows_.push_back({{arena_.size(), text.size()}, {}});
    arena_.append(text);
  }
  idKinds_.assign(rows_.size(), IdSequence);
  endResetModel();
}

void OpenIdListModel::VisitRows(
    const std::function<void(std::string_view, std::string_view)>& visit) const {
  for (const Row& row : rows_) visit(View(row.original), View(row.newOpenId));
}

std::size_t OpenIdListModel::MemoryBytes() const {
  std::size_t bytes = rows_.capacity() * sizeof(Row) + idKinds_.capacity() + arena_.capacity();
  for (const auto& [row, id] : otherIds_) bytes += sizeof(row) + sizeof(Text) + id.capacity();
  return bytes;
}

void OpenIdListModel::ChangedRow(int row) {
  // A run writes thousands of cells a second: the view hears of them as one span of rows, ten
  // times a second, so it repaints the rows in view that often rather than once a row.
  if (changedTop_ < 0) {
    changedTop_ = changedBottom_ = row;
    QTimer::singleShot(kReportInterval, this, &OpenIdListModel::ReportChangedRows);
    return;
  }
  changedTop_ = std::min(changedTop_, row);
  changedBottom_ = std::max(changedBottom_, row);
}

void OpenIdListModel::ReportChangedRows() {
  const int top = std::exchange(changedTop_, -1);
  const int bottom = std::min(changedBottom_, RowCount() - 1);
  if (top < 0 || top > bottom) return;
  emit dataChanged(index(top, 0), index(bottom, 2), {Qt::DisplayRole, Qt::ToolTipRole});
}

long long OpenIdListModel::NewOpenIdCount() const {
  long long count = 0;
  for (const Row& row : rows_) count += row.newOpenId.length != 0 ? 1 : 0;
  return count;
}

void OpenIdListModel::Store(Slice& slice, std::string_view text) {
  if (text.size() <= slice.length) {
    // Shrinking in place; `text` may point into the arena, so move rather than copy.
    if (!text.empty()) arena_.replace(slice.offset, text.size(), text.data(), text.size());
    garbageBytes_ += slice.length - text.size();
    slice.length = text.size();
    return;
  }
  const bool inArena = text.data() >= arena_.data() && text.data() < arena_.data() + arena_.size();
  if (inArena) {
    const Text copy(text);
    Store(slice, copy);
    return;
  }
  garbageBytes_ += slice.length;
  slice = {arena_.size(), text.size()};
  arena_.append(text);
  if (garbageBytes_ > (std::size_t{1} << 20) && garbageBytes_ > arena_.size() / 2) CompactArena();
}

void OpenIdListModel::CompactArena() {
  std::string compact;
  compact.reserve(arena_.size() - garbageBytes_);
  const auto move = [&](Slice& slice) {
    const std::uint64_t offset = compact.size();
    compact.append(View(slice));
    slice.offset = offset;
  };
  for (Row& row : rows_) {
    move(row.original);
    move(row.newOpenId);
  }
  arena_ = std::move(compact);
  garbageBytes_ = 0;
}

}  // namespace vendrel
