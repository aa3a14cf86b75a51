#include "ui/qt/folder_picker.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QDir>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "ui/qt/qt_support.h"

namespace delver::qt {
namespace {

// As for the main window: the frame counted is the one the layout was designed around
// (the lists' design widths and height against the inner area of 4710 x 3390 twips).
constexpr double kFrameWidth = 4800 - 4710;
constexpr double kFrameHeight = 3830 - 3390;

constexpr Qt::WindowFlags kFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                   Qt::WindowMinMaxButtonsHint;

constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kIndent = 10;  // pixels per level


// Indents each row by its depth, as a classic directory list draws its tree.
class IndentDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.adjust(index.data(kDepthRole).toInt() * kIndent, 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += index.data(kDepthRole).toInt() * kIndent;
    return size;
  }
};

// Names in the order a person reads them: letter case aside, and runs of digits by
// their value ("c9" before "c10"), whatever the locale's collation offers.
bool NaturalLess(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype i_end = i, j_end = j;
      while (i_end < a.size() && a[i_end].isDigit()) ++i_end;
      while (j_end < b.size() && b[j_end].isDigit()) ++j_end;
      // Compare the runs by value: leading zeros aside, the longer run is larger.
      QStringView x = QStringView(a).sliced(i, i_end - i), y = QStringView(b).sliced(j, j_end - j);
      while (x.size() > 1 && x[0] == u'0') x = x.sliced(1);
      while (y.size() > 1 && y[0] == u'0') y = y.sliced(1);
      if (x.size() != y.size()) return x.size() < y.size();
      if (int c = x.compare(y); c != 0) return c < 0;
      i = i_end;
      j = j_end;
      continue;
    }
    if (int c = QStringView(a).sliced(i, 1).compare(QStringView(b).sliced(j, 1), Qt::CaseInsensitive); c != 0) {
      return c < 0;
    }
    ++i;
    ++j;
  }
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;
}

PathText Absolute(PathView path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(PathText(path)), error);
  return error ? PathText(path) : PathText(absolute.native());
}

}  // namespace

DirectoryList::DirectoryList(QWidget* parent, std::function<void(int row)> open_row)
    : QListWidget(parent), open_row_(std::move(open_row)) {
  setItemDelegate(new IndentDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void DirectoryList::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
    open_row_(currentRow());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void DirectoryList::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && index.isValid()) open_row_(index.row());
}

FolderPicker::FolderPicker(QWidget* owner, SharedVariables& shared, FileSystem& fs,
                           ui::Screen& screen)
    : QDialog(owner, kFlags), fs_(fs), screen_(screen), logic_(shared, screen, *this, fs.style()) {
  setObjectName(QStringLiteral("FrmPath"));
  setWindowTitle(QStringLiteral("フォルダを選択してください"));
  setWindowIcon(PickerIcon());
  setModal(true);

  drives_ = new QComboBox(this);
  drives_->setObjectName(QStringLiteral("DrvPath"));
  drives_->setFont(PGothic(11.25));
  drives_->setGeometry(0, 0, Px(3975), Py(345));
  dirs_ = new DirectoryList(this, [this](int row) {
    if (row >= 0 && static_cast<size_t>(row) < rows_.size()) (void)SetFolder(PathText(rows_[static_cast<size_t>(row)]));
  });
  dirs_->setObjectName(QStringLiteral("DirPath"));
  dirs_->setGeometry(0, Py(360), Px(4695), Py(3030));
  set_ = new QPushButton(QStringLiteral("確定"), this);
  set_->setObjectName(QStringLiteral("CmdSet"));
  set_->setGeometry(Px(4080), 0, Px(615), Py(375));
  set_->setDefault(true);

  setTabOrder(set_, dirs_);
  setTabOrder(dirs_, drives_);
  set_->setFocus();

  FillDrives();
  // Before the activation moves them, the lists stand where a classic pair stands at
  // first: the drive and the folder the program runs in.
  std::error_code error;
  const PathText here = std::filesystem::current_path(error).native();
  if (!error) {
    const int index = ui::VolumeHolding(roots_, here, fs_.style());
    if (index >= 0) drives_->setCurrentIndex(index);
    (void)SetFolder(here);
  }

  drive_ = drives_->currentIndex();
  connect(drives_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (setting_drive_) return;
    drive_ = index;
    logic_.DriveChange();
  });
  connect(set_, &QPushButton::clicked, this, [this] { logic_.CmdSetClick(); });

  resize(Px(4710), Py(3390));
}

void FolderPicker::Open() {
  logic_.Load();
  exec();
}

int FolderPicker::Px(double twips) const { return ui::TwipsToPixels(twips, screen_.TwipsPerPixelX()); }
int FolderPicker::Py(double twips) const { return ui::TwipsToPixels(twips, screen_.TwipsPerPixelY()); }

void FolderPicker::FillDrives() {
  QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
  std::vector<std::pair<PathText, QString>> found;
  for (const QStorageInfo& volume : volumes) {
    if (!volume.isValid() || volume.fileSystemType() == "squashfs") continue;
    PathText root = FromLocalFile(volume.rootPath());
    if (std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.first == root; })) continue;
    QString label = volume.name();
    QString shown = ToQt(root);
    if (!label.isEmpty() && label != shown) shown += QStringLiteral("  [") + label + QStringLiteral("]");
    found.emplace_back(std::move(root), shown);
  }
  // Inside a chroot or a container the mount table may not list the root at all; it is
  // always there to be browsed.
  const PathText system_root = FromLocalFile(QDir::rootPath());
  if (!system_root.empty() &&
      std::none_of(found.begin(), found.end(), [&](const auto& f) { return f.first == system_root; })) {
    found.emplace_back(system_root, ToQt(system_root));
  }
  // The root first, then the others by name.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [root, shown] : found) {
    roots_.push_back(root);
    drives_->addItem(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon), shown);
  }
}

float FolderPicker::OuterWidth() {
  return static_cast<float>(ui::PixelsToTwips(width(), screen_.TwipsPerPixelX()) + kFrameWidth);
}

float FolderPicker::OuterHeight() {
  return static_cast<float>(ui::PixelsToTwips(height(), screen_.TwipsPerPixelY()) + kFrameHeight);
}

void FolderPicker::SetConfirmLeft(std::int32_t twips) { set_->move(Px(twips), set_->y()); }
void FolderPicker::SetDriveListWidth(std::int32_t twips) { drives_->resize(Px(twips), drives_->height()); }
void FolderPicker::SetDirListWidth(std::int32_t twips) { dirs_->resize(Px(twips), dirs_->height()); }
void FolderPicker::SetDirListHeight(std::int32_t twips) { dirs_->resize(dirs_->width(), Py(twips)); }

ui::DriveSet FolderPicker::SetDrive(PathView text) {
  const int index = ui::VolumeHolding(roots_, text, fs_.style());
  if (index < 0) return ui::DriveSet::kFailed;
  if (index == drive_) return ui::DriveSet::kUnchanged;
  drive_ = index;
  setting_drive_ = true;
  drives_->setCurrentIndex(index);
  setting_drive_ = false;
  return ui::DriveSet::kChanged;
}

PathText FolderPicker::DriveText() {
  return drive_ >= 0 && static_cast<size_t>(drive_) < roots_.size() ? roots_[static_cast<size_t>(drive_)]
                                                                     : PathText();
}

Status FolderPicker::SetFolder(PathView path) {
  if (path.empty()) return Status::Errno(ENOENT);
  const PathText folder = ui::CleanFolderText(Absolute(path), fs_.style());
  std::vector<Subfolder> subfolders;
  Status status = ListSubfolders(fs_, folder, subfolders);
  if (!status.ok()) return status;
  folder_ = folder;
  ShowFolder(subfolders);
  return Status::Ok();
}

void FolderPicker::ShowFolder(const std::vector<Subfolder>& subfolders) {
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  dirs_->clear();
  rows_.clear();
  auto add = [this](const QIcon& icon, const QString& name, PathText path, int depth) {
    auto* item = new QListWidgetItem(icon, name, dirs_);
    item->setData(kDepthRole, depth);
    rows_.push_back(std::move(path));
    return item;
  };
  int depth = 0;
  QListWidgetItem* current = nullptr;
  for (auto& [name, path] : ui::FolderAncestors(folder_, fs_.style())) {
    current = add(open, ToQt(name), path, depth++);
  }

  std::vector<std::pair<QString, PathText>> names;
  for (const Subfolder& sub : subfolders) {
    // Hidden folders stay hidden, as in the desktop's own file manager.
    if (fs_.style() == PathStyle::Posix && !sub.name.empty() && sub.name[0] == '.') continue;
    PathText path = folder_;
    // A root ends in its separator already.
    if (path.back() != Separator(fs_.style())) path.push_back(Separator(fs_.style()));
    names.emplace_back(ToQt(sub.name), path + sub.name);
  }
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
  for (auto& [name, path] : names) add(closed, name, std::move(path), depth);

  if (current != nullptr) dirs_->setCurrentItem(current);
}

PathText FolderPicker::CurrentFolder() { return folder_; }

void FolderPicker::ShowMessage(const std::string& text, const std::string& title) {
  QString shown = FromUtf8(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::NoIcon, FromUtf8(title), shown, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("message"));
  box.exec();
}

void FolderPicker::Close() { done(QDialog::Accepted); }

void FolderPicker::MoveTo(std::int32_t left, std::int32_t top) { move(Px(left), Py(top)); }

void FolderPicker::MakeTopmost() {
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (shown) show();
}

void FolderPicker::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  logic_.Resize();
}

void FolderPicker::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The first layout has run by now (the pending resize comes before the show).
  if (activated_) return;
  activated_ = true;
  logic_.Activate();
}

void FolderPicker::keyPressEvent(QKeyEvent* event) {
  // No cancel button and no reaction to Esc: only confirm or the close box end it.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace delver::qt
