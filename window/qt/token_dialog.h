#pragma once

#include <QDialog>
#include <functional>

#include "core/window_model/window_port.h"
#include "core/workflows/workflows.h"
#include "text/secret.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vendrel {

// The token dialog of one token box: AppID and AppSecret, 获取 and 取消. 获取 hands both to
// `fetch`, which answers later on the window's thread; a token filled closes the dialog, anything
// else is shown in 标签_结果 and the dialog stays open with what was typed. 取消 while the platform
// is asked calls `stop`.
class TokenDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TokenDialog)

 public:
  using Answer = std::function<void(const Workflows::TokenDialogResult&)>;
  using Fetch = std::function<void(const Text& appId, SecretText secret, Answer answer)>;
  TokenDialog(EditBox box, Fetch fetch, std::function<void()> stop, QWidget* parent);
  ~TokenDialog() override;

  void done(int result) override;

 private:
  void FetchToken();
  void Answered(const Workflows::TokenDialogResult& result);
  // The secret box's text as a SecretText, leaving no copy of ours behind.
  SecretText TakeSecret() const;

  Fetch fetch_;
  std::function<void()> stop_;
  bool asking_ = false;
  QLineEdit* 编辑框_AppID = nullptr;
  QLineEdit* 编辑框_AppSecret = nullptr;
  QLabel* 标签_结果 = nullptr;
  QPushButton* 按钮_获取 = nullptr;
};

}  // namespace vendrel
