#include "window/qt/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <limits>

#include "window/qt/file_drop_target.h"
#include "window/qt/native_path.h"
#include "window/qt/open_id_list_model.h"
#include "window/qt/qt_text.h"
#include "text/codepage.h"

namespace vendrel {
namespace {

constexpr QPoint kWindowPosition{50, 50};
constexpr QSize kWindowSize{953, 637};

QLabel* CentredLabel(const char* name, const char* text, QWidget* parent, int left, int top) {
  auto* label = Place(new QLabel(QString::fromUtf8(text), parent), name, left, top, 83, 24);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QLineEdit* EditBoxAt(const char* name, QWidget* parent, int top) {
  auto* edit = Place(new QLineEdit(parent), name, 8, top, 440, 20);
  edit->setMaxLength(std::numeric_limits<int>::max());
  edit->setAcceptDrops(false);  // only the list takes drops
  return edit;
}

}  // namespace

QString InstructionsText() {
  static const QStringList lines = {
      QStringLiteral("获取原来OPENID说明"),
      QStringLiteral("1：原公众号内加入本机IP地址白名单"),
      QStringLiteral("2：使用接口获取原公众号token"),
      QStringLiteral("3：输入原公众号token获取原公众号粉丝OPENID数据"),
      QStringLiteral("（如果已经有了数据一行一OPENID 可以直接拖拽导入）"),
      QString(),
      QStringLiteral("获取新OPENID说明"),
      QStringLiteral("1：新公众号内加入本机IP地址白名单"),
      QStringLiteral("2：使用接口获取新公众号token"),
      QStringLiteral("3：必须知道原公众号APPID"),
      QStringLiteral("4：输入新公众号token以及原公众号appid获取粉丝新OPENID"),
      QString(),
      QStringLiteral("注："),
      QStringLiteral("（必须在公众号迁移之前获取原公众号粉丝OPENID）"),
      QStringLiteral("（开始迁移无法获取原来公众号粉丝的OPENID）"),
  };
  return lines.join(QStringLiteral("\r\n"));
}

MainWindow::MainWindow(WindowState& state, WorkflowConfig config, WindowDialogs dialogs)
    : dialogs_(std::move(dialogs)), workflows_(*this, state, std::move(config)) {
  setWindowTitle(QStringLiteral("Vendrel V1.0"));
  CreateControls();
  BindEvents();
  // The outer size is set once the window system has told the frame's size (see showEvent).
  move(kWindowPosition);
  resize(kWindowSize);
  OnMainWindowCreated();
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateControls() {
  model_ = new OpenIdListModel(this);
  超级列表框1 = Place(new QTableView(this), "超级列表框1", 8, 8, 472, 594);
  超级列表框1->setModel(model_);
  超级列表框1->verticalHeader()->hide();
  // Fixed row heights keep scrolling through a million rows immediate.
  超级列表框1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // One text line per row, as a report list shows it.
  超级列表框1->verticalHeader()->setDefaultSectionSize(超级列表框1->fontMetrics().height() + 6);
  超级列表框1->horizontalHeader()->setStretchLastSection(false);
  超级列表框1->horizontalHeader()->resizeSection(0, 50);
  超级列表框1->horizontalHeader()->resizeSection(1, 200);
  超级列表框1->horizontalHeader()->resizeSection(2, 200);
  超级列表框1->setSelectionBehavior(QAbstractItemView::SelectRows);
  超级列表框1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  超级列表框1->setWordWrap(false);
  超级列表框1->setShowGrid(false);

  分组框1 =
      Place(new QGroupBox(QStringLiteral("获取原来OPENID"), this), "分组框1", 486, 3, 456, 134);
  标签1 = CentredLabel("标签1", "原公众号token", 分组框1, 186, 22);
  编辑框_原token = EditBoxAt("编辑框_原token", 分组框1, 48);
  按钮_获取原openid = Place(new QPushButton(QStringLiteral("获取用户OPENID"), 分组框1),
                            "按钮_获取原openid", 140, 86, 176, 32);

  分组框2 =
      Place(new QGroupBox(QStringLiteral("获取新OPENID"), this), "分组框2", 486, 143, 456, 186);
  标签2 = CentredLabel("标签2", "新公众号token", 分组框2, 186, 19);
  编辑框_新token = EditBoxAt("编辑框_新token", 分组框2, 45);
  标签3 = CentredLabel("标签3", "原公众号APPID", 分组框2, 186, 73);
  编辑框_原appid = EditBoxAt("编辑框_原appid", 分组框2, 99);
  按钮_获取新openid = Place(new QPushButton(QStringLiteral("获取新OPENID"), 分组框2),
                            "按钮_获取新openid", 140, 136, 176, 32);

  按钮1 =
      Place(new QPushButton(QStringLiteral("导出原OPENID数据"), this), "按钮1", 486, 337, 202, 32);
  按钮2 = Place(new QPushButton(QStringLiteral("导出全部数据"), this), "按钮2", 740, 337, 202, 32);

  拖放对象1 = new FileDropTarget(
      [this](const std::filesystem::path& path) { workflows_.OnFileDropped(path); }, this);
  拖放对象1->setObjectName(QStringLiteral("拖放对象1"));

  分组框3 = Place(new QGroupBox(this), "分组框3", 486, 374, 456, 208);
  标签4 = Place(new QLabel(InstructionsText(), 分组框3), "标签4", 18, 12, 424, 183);
  标签4->setWordWrap(true);
  // Fifteen lines in 183 pixels: twelve pixels a line.
  QFont small = 标签4->font();
  small.setPixelSize(10);
  标签4->setFont(small);
  标签4->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  标签5 = Place(new QLabel(QStringLiteral("Vendrel：问题请提 Issue"), this), "标签5", 784, 584, 157,
                24);
  QPalette red = 标签5->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  标签5->setPalette(red);

  CreateExtras();
}

void MainWindow::BindEvents() {
  connect(按钮_获取原openid, &QPushButton::clicked, this,
          [this] { workflows_.FetchOriginalOpenIds(); });
  connect(按钮_获取新openid, &QPushButton::clicked, this, [this] { workflows_.ConvertOpenIds(); });
  connect(按钮1, &QPushButton::clicked, this, [this] { workflows_.ExportOriginalOpenIds(); });
  connect(按钮2, &QPushButton::clicked, this, [this] { workflows_.ExportAllData(); });
  BindExtras();
}

void MainWindow::OnMainWindowCreated() {
  拖放对象1->RegisterDropArea(*超级列表框1->viewport());
}

Text MainWindow::EditText(EditBox box) const {
  switch (box) {
    case EditBox::OriginalToken:
      return ToGbk(编辑框_原token->text());
    case EditBox::NewToken:
      return ToGbk(编辑框_新token->text());
    case EditBox::OriginalAppId:
      return ToGbk(编辑框_原appid->text());
  }
  return {};
}

int MainWindow::RowCount() const {
  return model_->RowCount();
}
void MainWindow::DeleteAllRows() {
  model_->DeleteAllRows();
}
int MainWindow::AppendRow() {
  return model_->AppendRow();
}
Text MainWindow::CellText(int row, int column) const {
  return model_->CellText(row, column);
}
void MainWindow::SetCellText(int row, int column, const Text& text) {
  model_->SetCellText(row, column, text);
}

void MainWindow::ReplaceRows(std::vector<Text> originalOpenIds) {
  const std::vector<std::string_view> views(originalOpenIds.begin(), originalOpenIds.end());
  model_->ReplaceRows(views);
}

void MainWindow::ReplaceRowViews(std::span<const std::string_view> originalOpenIds) {
  model_->ReplaceRows(originalOpenIds);
}

void MainWindow::VisitRows(
    const std::function<void(std::string_view original, std::string_view newOpenId)>& visit) const {
  model_->VisitRows(visit);
}

void MainWindow::ShowMessage(const Text& message) {
  const QString text = FromGbk(message);
  if (dialogs_.showMessage) {
    dialogs_.showMessage(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
  box.exec();
}

std::optional<std::filesystem::path> MainWindow::AskSaveFileName() {
  if (dialogs_.askSaveFileName) return dialogs_.askSaveFileName();
  QFileDialog 通用对话框1(this);
  通用对话框1.setObjectName(QStringLiteral("通用对话框1"));
  通用对话框1.setAcceptMode(QFileDialog::AcceptSave);
  通用对话框1.setFileMode(QFileDialog::AnyFile);
  通用对话框1.setNameFilter(QStringLiteral("TXT文本 (*.txt)"));
  if (通用对话框1.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = 通用对话框1.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return NativePath(chosen.front());
}

void MainWindow::ProcessPendingEvents() {
  QCoreApplication::processEvents();
}

bool MainWindow::IsClosing() const {
  return closing_;
}

void MainWindow::Wait(std::chrono::milliseconds duration) {
  if (closing_ || duration.count() <= 0) return;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(duration);
  waits_.push_back(&loop);
  loop.exec();
  waits_.erase(std::find(waits_.begin(), waits_.end(), &loop));
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (outerSizeSet_) return;
  const QSize frame = frameGeometry().size() - size();
  if (frame.isEmpty()) return;  // not decorated yet, or without a frame: the client takes it all
  outerSizeSet_ = true;
  resize(kWindowSize - frame);
  move(kWindowPosition);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // 取消 keeps everything: the window, the list and a running conversion.
  if (model_->HasUnexportedNewOpenIds() && !AskQuit()) {
    event->ignore();
    return;
  }
  closing_ = true;
  for (QEventLoop* loop : waits_) loop->quit();
  event->accept();
}

}  // namespace vendrel
