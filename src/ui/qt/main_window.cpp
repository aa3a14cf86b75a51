#include "ui/qt/main_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include "messages/messages.h"
#include "ui/qt/folder_picker.h"
#include "ui/qt/progress_window.h"
#include "ui/qt/qt_support.h"

namespace delver::qt {
namespace {

// The window's sizes are those of its outer frame. Until the window is on the screen
// the frame is unknown (it differs between window managers and themes), and the one
// the layout was designed around stands in for it.
constexpr double kFrameWidth = ui::kMainWindow.outer_width - ui::kMainWindow.client_width;
constexpr double kFrameHeight = ui::kMainWindow.outer_height - ui::kMainWindow.client_height;

constexpr Qt::WindowFlags kFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

template <typename Event>
void AcceptFiles(Event* event) {
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

}  // namespace

PathBox::PathBox(QWidget* parent, std::function<void(const std::vector<PathText>&)> on_drop)
    : QLineEdit(parent), on_drop_(std::move(on_drop)) {
  setAcceptDrops(true);
}

void PathBox::dragEnterEvent(QDragEnterEvent* event) { AcceptFiles(event); }
void PathBox::dragMoveEvent(QDragMoveEvent* event) { AcceptFiles(event); }

void PathBox::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  on_drop_(DroppedNames(event->mimeData()));
}

void SourceBox::focusOutEvent(QFocusEvent* event) {
  const int start = selectionStart();
  const int length = selectionLength();
  QLineEdit::focusOutEvent(event);
  if (start >= 0 && length > 0 && !hasSelectedText()) setSelection(start, length);
}

MainWindow::MainWindow(SharedVariables& shared, FileSystem& fs, ui::Screen& screen,
                       PathText program_folder, PathText start_folder)
    : QDialog(nullptr, kFlags),
      shared_(shared),
      fs_(fs),
      screen_(screen),
      help_watch_(std::make_shared<HelpWatch>()),
      logic_(shared, fs, screen, *this, std::move(program_folder), std::move(start_folder)) {
  help_watch_->window = this;
  setObjectName(QStringLiteral("FrmDelver"));
  setWindowTitle(FromUtf8(ui::kMainWindow.caption));
  setWindowIcon(MainIcon());
  // The captions are Japanese whatever the desktop's own face.
  setFont(WithJapaneseFamilies(font()));
  setAcceptDrops(true);
  setModal(false);

  // Made in the order of their tab stops.
  std::vector<QWidget*> controls;
  for (const ui::ControlPlace& place : ui::kMainWindow.controls) {
    QWidget* control = nullptr;
    if (place.kind != ui::ControlKind::kTextBox) {
      control = new QPushButton(FromUtf8(place.caption), this);
    } else if (&place == &ui::Place(ui::MainControl::kTxtPath)) {
      control = path_ = new SourceBox(this, [this](const std::vector<PathText>& names) {
        logic_.Drop(ui::DropTarget::kSourceBox, names);
      });
    } else {
      control = saki_path_ = new PathBox(this, [this](const std::vector<PathText>& names) {
        logic_.Drop(ui::DropTarget::kDestinationBox, names);
      });
    }
    control->setObjectName(QLatin1String(place.name));
    control->setGeometry(Px(place.left), Py(place.top), Px(place.width), Py(place.height));
    if (place.gothic) control->setFont(PGothic(ui::kMainWindow.gothic_points));
    if (place.tooltip != nullptr) control->setToolTip(FromUtf8(place.tooltip));
    controls.push_back(control);
  }
  auto button = [&controls](ui::MainControl which) {
    return static_cast<QPushButton*>(controls[static_cast<size_t>(which)]);
  };
  QPushButton* saki = button(ui::MainControl::kCmdSaki);
  saki->setAutoDefault(false);  // a browse button never becomes the default for Enter
  QPushButton* san = button(ui::MainControl::kCmdSan);
  san->setAutoDefault(false);
  make_[0] = button(ui::MainControl::kCmdMake0);
  make_[1] = button(ui::MainControl::kCmdMake1);
  make_[2] = button(ui::MainControl::kCmdMake2);
  QPushButton* cancel = button(ui::MainControl::kCmdCancel);
  QPushButton* help = button(ui::MainControl::kCmdHelp);
  saki_path_->setReadOnly(true);
  make_[0]->setDefault(true);
  saki->setFocus();

  connect(saki, &QPushButton::clicked, this, [this] { logic_.CmdSakiClick(); });
  connect(san, &QPushButton::clicked, this, [this] { logic_.CmdSanClick(); });
  connect(path_, &QLineEdit::textChanged, this, [this] { logic_.SourceChanged(); });
  for (int i = 0; i < 3; ++i) {
    connect(make_[i], &QPushButton::clicked, this, [this, i] { logic_.CmdMakeClick(i); });
  }
  connect(cancel, &QPushButton::clicked, this, [this] { logic_.CmdCancelClick(); });
  connect(help, &QPushButton::clicked, this, [this] { logic_.CmdHelpClick(); });

  resize(Px(ui::kMainWindow.client_width), Py(ui::kMainWindow.client_height));
}

MainWindow::~MainWindow() {
  {
    const std::lock_guard<std::mutex> lock(help_watch_->mutex);
    help_watch_->window = nullptr;
  }
  // The work's thread posts to this window: it has to end first.
  if (worker_.joinable()) {
    logic_.CmdStopClick();
    worker_.join();
  }
}

int MainWindow::Px(double twips) const {
  return ui::TwipsToPixels(twips, screen_.TwipsPerPixelX());
}
int MainWindow::Py(double twips) const {
  return ui::TwipsToPixels(twips, screen_.TwipsPerPixelY());
}

PathText MainWindow::DestinationText() { return FromQt(saki_path_->text()); }
void MainWindow::SetDestinationText(PathView text) { saki_path_->setText(ToQt(text)); }
PathText MainWindow::SourceText() { return FromQt(path_->text()); }
PathText MainWindow::SourceSelection() { return FromQt(path_->selectedText()); }
void MainWindow::SetSourceText(PathView text) { path_->setText(ToQt(text)); }

void MainWindow::EnableMakeButton(int index, bool enabled) {
  if (index >= 0 && index < 3) make_[index]->setEnabled(enabled);
}

QSize MainWindow::Frame() const {
  // Where no window manager frames the window (or the platform draws offscreen) the
  // frame is nothing, and the outer size is the client area's.
  if (isVisible() && testAttribute(Qt::WA_Mapped)) return frameGeometry().size() - size();
  return {Px(kFrameWidth), Py(kFrameHeight)};
}

void MainWindow::FollowFrame() {
  const QSize frame = Frame();
  if (frame != frame_) {
    frame_ = frame;
    // The window manager has framed the window, or framed it anew: the sizes held are
    // outer sizes, so the client area's follow.
    if (hold_height_ > 0) HoldSize(hold_least_width_, hold_height_);
    logic_.Resize();
  }
  SettlePlace();
}

void MainWindow::SettlePlace() { place_.Settle(*this, screen_, *this); }

float MainWindow::OuterWidth() {
  return static_cast<float>(ui::PixelsToTwips(width() + Frame().width(), screen_.TwipsPerPixelX()));
}

float MainWindow::OuterHeight() {
  return static_cast<float>(
      ui::PixelsToTwips(height() + Frame().height(), screen_.TwipsPerPixelY()));
}

void MainWindow::SetOuterWidth(double twips) { resize(Px(twips) - Frame().width(), height()); }

void MainWindow::SetOuterHeight(double twips) { resize(width(), Py(twips) - Frame().height()); }

ui::WindowState MainWindow::State() {
  if (isMinimized()) return ui::WindowState::kMinimized;
  if (isMaximized() || isFullScreen()) return ui::WindowState::kMaximized;
  return ui::WindowState::kNormal;
}

void MainWindow::SetDestinationBoxWidth(double twips) {
  saki_path_->resize(Px(twips), saki_path_->height());
}

void MainWindow::SetSourceBoxWidth(double twips) { path_->resize(Px(twips), path_->height()); }

void MainWindow::HoldSize(double least_width, double height) {
  hold_least_width_ = least_width;
  hold_height_ = height;
  const QSize frame = Frame();
  setMinimumWidth(Px(least_width) - frame.width());
  setFixedHeight(Py(height) - frame.height());
}

void MainWindow::ShowPicker() {
  FolderPicker picker(this, shared_, fs_, screen_);
  picker.Open();
}

void MainWindow::ShowMessage(const std::string& text, const std::string& title) {
  ShowMessageBox(this, text, title);
}

void MainWindow::SetWaitCursor(bool on) {
  if (on == waiting_) return;
  waiting_ = on;
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The work that follows does not return to the event loop: let the window system
    // see the new pointer first, without taking any input.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

bool MainWindow::OpenHelp(PathView file) {
#ifdef _WIN32
  return QProcess::startDetached(QStringLiteral("notepad.exe"), {ToQt(file)});
#elif defined(__APPLE__)
  return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQt(file)));
#else
  // xdg-open tells that nothing opens the text only by its status, after it has tried;
  // the window then says that nothing could show it.
  return StartViewer(PathText(file), [watch = help_watch_, shown = ToUtf8(file)] {
    const std::lock_guard<std::mutex> lock(watch->mutex);
    if (watch->window == nullptr) return;
    MainWindow* window = watch->window;
    window->PostToWindow([window, shown] {
      window->ShowMessage(messages::HelpFailureMessage(messages::HelpFailure::kNoViewer, shown,
                                                       messages::Language::kJapanese),
                          ui::kAppTitle);
    });
  });
#endif
}

void MainWindow::Close() { done(QDialog::Rejected); }

void MainWindow::MoveTo(std::int32_t left, std::int32_t top) {
  place_.Given(left, top);
  move(Px(left), Py(top));
}

void MainWindow::MakeTopmost() { qt::MakeTopmost(this); }

void MainWindow::StartWork(std::function<void()> work) {
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread(std::move(work));
}

void MainWindow::PostToWindow(std::function<void()> task) {
  // Queued to this object's thread; dropped if the window has gone by then.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void MainWindow::ShowProgress() {
  // The window stays painted and can be moved; its controls take no input meanwhile.
  for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    control->setEnabled(false);
  }
  progress_ = std::make_unique<ProgressWindow>(this, screen_, [this] { logic_.CmdStopClick(); });
  const QRect main = frameGeometry();
  const int height = Py(ui::kProgressWindow.outer_height);
  const QRect screen = this->screen()->availableGeometry();
  progress_->move(main.left(),
                  screen.top() + ui::ProgressWindowTop(main.top() - screen.top(),
                                                       main.bottom() + 1 - screen.top(), height,
                                                       screen.height()));
  progress_->show();
  progress_->activateWindow();
}

void MainWindow::SetProgress(const std::string& counts, const std::string& current, bool can_stop) {
  if (progress_) progress_->Set(counts, current, can_stop);
}

void MainWindow::HideProgress() {
  progress_.reset();
  for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    control->setEnabled(true);
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  frame_ = Frame();
  logic_.Resize();
  SettlePlace();
}

// A window manager frames a window after it is shown and moves it as it does; its
// frame is known from then on.
void MainWindow::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  FollowFrame();
}

void MainWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QWindow* handle = windowHandle(); handle != nullptr && !watching_exposure_) {
    handle->installEventFilter(this);
    watching_exposure_ = true;
  }
  FollowFrame();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The window is on the screen once it is exposed; Qt marks it mapped only after the
  // exposure has been handled, so the frame is read after it.
  if (event->type() == QEvent::Expose && watched == windowHandle()) {
    QMetaObject::invokeMethod(
        this, [this] { FollowFrame(); }, Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                     modifiers == Qt::NoModifier;
  // Enter does what the focus stands on, never what an earlier focus left as the
  // dialog's default: where the window is never activated (no window manager) a button
  // that had the focus can stay the default with no focus event to undo it. From the
  // source box (which passes Enter on) it is the make command with index 0; on a
  // browse button, which takes no default, that button.
  if (enter && focusWidget() == path_) {
    event->accept();
    logic_.CmdMakeClick(0);
    return;
  }
  if (enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      event->accept();
      button->click();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

void MainWindow::reject() { logic_.CmdCancelClick(); }

void MainWindow::dragEnterEvent(QDragEnterEvent* event) { AcceptFiles(event); }
void MainWindow::dragMoveEvent(QDragMoveEvent* event) { AcceptFiles(event); }

void MainWindow::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  logic_.Drop(ui::DropTarget::kWindow, DroppedNames(event->mimeData()));
}

}  // namespace delver::qt
