#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vendrel {

class RowStore;

// 超级列表框1's rows as a Qt table model: reads the core's row store and passes its changes on.
// Changes to the store go through Reset and InsertRow, so the view hears of them; cell writes,
// from any thread, reach the view as one span of rows, ten times a second.
class OpenIdListModel final : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(OpenIdListModel)

 public:
  // `mutex` guards `rows`: a run writes them from its own thread.
  OpenIdListModel(RowStore& rows, std::mutex& mutex, QObject* parent = nullptr);
  ~OpenIdListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // What the tooltip adds to a row's cell text: its tags and remark (UTF-8) by original OPENID.
  using TipSource = std::function<std::string(std::string_view originalOpenId)>;
  void SetTipSource(TipSource source) { tipSource_ = std::move(source); }

  // Runs `change`, which may replace every row, as a model reset.
  void Reset(const std::function<void()>& change);
  // Runs `change`, which appends row `row`, as an insertion.
  void InsertRow(int row, const std::function<void()>& change);

 private:
  void ReportChangedRows();

  RowStore& rows_;
  std::mutex& mutex_;
  TipSource tipSource_;
};

}  // namespace vendrel
