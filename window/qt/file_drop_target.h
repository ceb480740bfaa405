#pragma once

#include <QObject>
#include <filesystem>
#include <functional>

class QWidget;

namespace vendrel {

// 拖放对象1: makes one widget a drop area for files and reports each dropped local file, one call
// per file, in the order of the drop. Other widgets are not affected.
class FileDropTarget final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(FileDropTarget)

 public:
  using Handler = std::function<void(const std::filesystem::path&)>;

  FileDropTarget(Handler onFileDropped, QObject* parent);

  void RegisterDropArea(QWidget& area);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Handler onFileDropped_;
  QWidget* area_ = nullptr;
};

}  // namespace vendrel
