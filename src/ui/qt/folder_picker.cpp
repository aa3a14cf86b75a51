/*
 * Builds the modal folder picker from the picker design and acts as PickerLogic's view: user
 * actions go to logic_, and logic_ calls back through the PickerView methods to fill the drive
 * list and rows, size the controls and move the window. The constructor makes the controls, calls
 * Start, and only then connects the signals; Open calls Load and then blocks in exec until Close.
 * Show, move, resize and exposure events keep the frame size current, lay the window out again
 * when it changes, and let place_ restore the given place. setting_drive_ keeps the view's own
 * changes to the drive list from reaching DriveChosen.
 */
#include "ui/qt/folder_picker.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ui/qt/qt_support.h"

namespace delver::qt {
namespace {

// CustomizeWindowHint makes the frame show only the hints listed here: title, system menu, close
// box and the minimise and maximise buttons.
constexpr Qt::WindowFlags kFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                   Qt::WindowMinMaxButtonsHint;

// Holds each row's depth for IndentDelegate; UserRole + 1 stays clear of Qt's own roles.
constexpr int kDepthRole = Qt::UserRole + 1;

// Indents each row by its depth, as a classic directory list draws its tree.
class IndentDelegate final : public QStyledItemDelegate {
 public:
  IndentDelegate(QObject* parent, int indent) : QStyledItemDelegate(parent), indent_(indent) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    // Only the left edge moves: depth 2 with a 10-pixel indent starts the icon and text 20 pixels
    // in.
    indented.rect.adjust(index.data(kDepthRole).toInt() * indent_, 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The width grows by the same amount, so the indented text is not cut off.
    size.rwidth() += index.data(kDepthRole).toInt() * indent_;
    return size;
  }

 private:
  int indent_;  // pixels per level
};

}  // namespace

DirectoryList::DirectoryList(QWidget* parent, int indent, std::function<void(int row)> open_row,
                             std::function<void(int row)> enter_row)
    : QListWidget(parent), open_row_(std::move(open_row)), enter_row_(std::move(enter_row)) {
  // Parented to the list, the delegate is deleted with it.
  setItemDelegate(new IndentDelegate(this, indent));
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void DirectoryList::keyPressEvent(QKeyEvent* event) {
  // With no current row, Enter goes on to the base handler.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
    enter_row_(currentRow());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void DirectoryList::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // The base handler is not called, so a double click anywhere else, or with another button, does
  // nothing.
  if (event->button() == Qt::LeftButton && index.isValid()) open_row_(index.row());
}

FolderPicker::FolderPicker(QWidget* owner, SharedVariables& shared, FileSystem& fs,
                           ui::Screen& screen)
    : QDialog(owner, kFlags), screen_(screen), logic_(shared, fs, screen, *this) {
  const ui::WindowSpec& design = ui::kPickerWindow;
  setObjectName(QStringLiteral("FrmPath"));
  setWindowTitle(FromUtf8(design.caption));
  setWindowIcon(PickerIcon());
  setFont(WithJapaneseFamilies(font()));
  setModal(true);

  // Made in the order of their tab stops.
  for (const ui::ControlPlace& place : design.controls) {
    QWidget* control = nullptr;
    switch (place.kind) {
      case ui::ControlKind::kButton:
        control = set_ = new QPushButton(FromUtf8(place.caption), this);
        break;
      case ui::ControlKind::kDirList:
        control = dirs_ = new DirectoryList(
            this, Px(ui::kDirRowIndent),
            [this](int row) {
              if (row >= 0) logic_.OpenRow(static_cast<std::size_t>(row));
            },
            [this](int row) {
              if (row >= 0) logic_.EnterRow(static_cast<std::size_t>(row));
            });
        break;
      case ui::ControlKind::kDriveList:
        control = drives_ = new QComboBox(this);
        break;
      case ui::ControlKind::kTextBox:
      case ui::ControlKind::kLabel:
        // continue skips the naming and geometry below, which would otherwise run on a null
        // control.
        continue;  // the picker has none
    }
    control->setObjectName(QLatin1String(place.name));
    // Horizontal values use the X density and vertical ones the Y density.
    control->setGeometry(Px(place.left), Py(place.top), Px(place.width), Py(place.height));
    if (place.gothic) control->setFont(PGothic(design.gothic_points));
  }
  set_->setDefault(true);
  // The arrow keys move in the folders at once; Enter there opens a folder, or confirms
  // the one open.
  dirs_->setFocus();

  // Start runs before currentIndexChanged is connected, so whatever it does to the drive list does
  // not reach DriveChosen.
  logic_.Start();
  connect(drives_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!setting_drive_) logic_.DriveChosen(index);
  });
  connect(set_, &QPushButton::clicked, this, [this] { logic_.CmdSetClick(); });

  // This sets only the client area; the window manager adds the frame around it.
  resize(Px(design.client_width), Py(design.client_height));
}

void FolderPicker::Open() {
  // Load runs before exec, and exec returns once Close has called done.
  logic_.Load();
  exec();
}

int FolderPicker::Px(double twips) const {
  return ui::TwipsToPixels(twips, screen_.TwipsPerPixelX());
}
int FolderPicker::Py(double twips) const {
  return ui::TwipsToPixels(twips, screen_.TwipsPerPixelY());
}

std::vector<ui::Drive> FolderPicker::Drives() {
  std::vector<ui::Drive> found;
  // Searches the volumes found so far, so a root mounted twice is listed only once.
  auto known = [&found](const PathText& root) {
    return std::any_of(found.begin(), found.end(),
                       [&](const ui::Drive& d) { return d.root == root; });
  };
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || volume.fileSystemType() == "squashfs") continue;
    PathText root = FromLocalFile(volume.rootPath());
    if (known(root)) continue;
    QString label = volume.name();
    QString shown = ToQt(root);
    // The label is appended only when it adds something, as in "/media/usb  [DATA]".
    if (!label.isEmpty() && label != shown)
      shown += QStringLiteral("  [") + label + QStringLiteral("]");
    found.push_back({std::move(root), FromQt(shown)});
  }
  // Inside a chroot or a container the mount table may not list the root at all; it is
  // always there to be browsed.
  const PathText system_root = FromLocalFile(QDir::rootPath());
  // The root's caption is its own path.
  if (!system_root.empty() && !known(system_root)) found.push_back({system_root, system_root});
  // The root first, then the others by name.
  std::sort(found.begin(), found.end(),
            [](const ui::Drive& a, const ui::Drive& b) { return a.root < b.root; });
  return found;
}

PathText FolderPicker::WorkingFolder() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  // An empty text stands for a failed query.
  return error ? PathText() : PathText(here.native());
}

PathText FolderPicker::FullPath(PathView path) {
  std::error_code error;
  std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::path(PathText(path)), error);
  // When the path cannot be made absolute, it is given back unchanged.
  return error ? PathText(path) : PathText(absolute.native());
}

void FolderPicker::ShowDrives(const std::vector<ui::Drive>& drives) {
  const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
  // clear and addItem emit currentIndexChanged (to -1, then to 0), and the flag keeps them from
  // counting as a choice.
  setting_drive_ = true;
  drives_->clear();
  for (const ui::Drive& drive : drives) drives_->addItem(icon, ToQt(drive.caption));
  setting_drive_ = false;
}

void FolderPicker::SelectDrive(int index) {
  setting_drive_ = true;
  drives_->setCurrentIndex(index);
  setting_drive_ = false;
}

QSize FolderPicker::Frame() const {
  // Where no window manager frames the window (or the platform draws offscreen) the
  // frame is nothing.
  if (isVisible() && testAttribute(Qt::WA_Mapped)) return frameGeometry().size() - size();
  return {Px(ui::kPickerWindow.outer_width - ui::kPickerWindow.client_width),
          Py(ui::kPickerWindow.outer_height - ui::kPickerWindow.client_height)};
}

void FolderPicker::FollowFrame() {
  const QSize frame = Frame();
  // The controls are laid out again only when the frame has changed; the place is settled on every
  // call.
  if (frame != frame_) {
    frame_ = frame;
    logic_.Resize();
  }
  SettlePlace();
}

void FolderPicker::SettlePlace() { place_.Settle(*this, screen_, *this); }

float FolderPicker::OuterWidth() {
  // At 15 twips per pixel, a 400-pixel client area with a 16-pixel frame is 6240 twips wide.
  return static_cast<float>(ui::PixelsToTwips(width() + Frame().width(), screen_.TwipsPerPixelX()));
}

float FolderPicker::OuterHeight() {
  return static_cast<float>(
      ui::PixelsToTwips(height() + Frame().height(), screen_.TwipsPerPixelY()));
}

void FolderPicker::SetConfirmLeft(std::int32_t twips) { set_->move(Px(twips), set_->y()); }
void FolderPicker::SetDriveListWidth(std::int32_t twips) {
  drives_->resize(Px(twips), drives_->height());
}
void FolderPicker::SetDirListWidth(std::int32_t twips) {
  dirs_->resize(Px(twips), dirs_->height());
}
void FolderPicker::SetDirListHeight(std::int32_t twips) {
  dirs_->resize(dirs_->width(), Py(twips));
}

void FolderPicker::ShowRows(const std::vector<ui::FolderRow>& rows, std::size_t current) {
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  // The new items are parented to dirs_, which owns them.
  dirs_->clear();
  for (const ui::FolderRow& row : rows) {
    auto* item = new QListWidgetItem(row.open ? open : closed, ToQt(row.name), dirs_);
    item->setData(kDepthRole, row.depth);
  }
  // An out-of-range current leaves the rebuilt list with no current row.
  if (current < rows.size()) dirs_->setCurrentRow(static_cast<int>(current));
}

void FolderPicker::ShowMessage(const std::string& text, const std::string& title) {
  ShowMessageBox(this, text, title);
}

// Accepting ends the exec that Open waits in.
void FolderPicker::Close() { done(QDialog::Accepted); }

void FolderPicker::MoveTo(std::int32_t left, std::int32_t top) {
  // The place is recorded first, so that SettlePlace can give it again after the window manager
  // has moved the window.
  place_.Given(left, top);
  move(Px(left), Py(top));
}

void FolderPicker::MakeTopmost() { qt::MakeTopmost(this); }

void FolderPicker::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  logic_.Resize();
  SettlePlace();
}

void FolderPicker::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // A window manager's framing arrives as a move, so the frame is read again here.
  FollowFrame();
}

bool FolderPicker::eventFilter(QObject* watched, QEvent* event) {
  // Qt marks the window mapped only after its first exposure has been handled, so the
  // frame is read after it.
  if (event->type() == QEvent::Expose && watched == windowHandle()) {
    // Queued, FollowFrame runs after Qt has finished with the exposure and marked the window
    // mapped.
    QMetaObject::invokeMethod(
        this, [this] { FollowFrame(); }, Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

void FolderPicker::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The native window exists only once the widget is shown, and the filter is installed on it only
  // once.
  if (QWindow* handle = windowHandle(); handle != nullptr && !watching_exposure_) {
    handle->installEventFilter(this);
    watching_exposure_ = true;
  }
  FollowFrame();
  // The first layout has run by now (the pending resize comes before the show).
  if (activated_) return;
  activated_ = true;
  logic_.Activate();
}

}  // namespace delver::qt
