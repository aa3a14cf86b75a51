// The folder picker driven through its real widgets under the offscreen platform.
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include "qt_test_support.h"
#include "support/temp_folder.h"
#include "ui/qt/folder_picker.h"
#include "ui/qt/qt_support.h"

namespace delver::qt {

// Qt Test calls init before and cleanup after every private slot, so each test starts with a fresh
// folder tree, fresh shared variables and no picker.
class PickerTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void opensAtTheStartFolderAmongItsAncestors();
  void aClickHighlightsAndOnlyDoubleClickOrEnterOpens();
  void enterAtOnceConfirmsAndEscClosesAsTheCloseBoxDoes();
  void theCloseBoxGivesTheStartFolderBack();
  void aStartItCannotOpenLeavesTheListWhereItWas();
  void layoutFollowsTheSize();
  void choosingADriveOpensItsRoot();

 private:
  // Replaces any earlier picker with one built from the current shared_, so PickedPath must be set
  // before this is called.
  FolderPicker& Shown();
  QStringList Rows();
  // Clicks the centre of the row whose text matches exactly; when a name is both an ancestor and a
  // child, the later row, lower in the list, is the one clicked.
  void Click(const QString& name, bool twice = false);
  QString Start() const { return QString::fromStdString((temp_->path() / "start").string()); }

  // Destroyed in cleanup only after picker_, so the picker never outlives the folders it lists.
  std::unique_ptr<delver::testing::TempFolder> temp_;
  // Carries the start folder into the picker through PickedPath and the confirmed folder back out.
  SharedVariables shared_;
  QtScreen screen_;
  std::unique_ptr<FolderPicker> picker_;
};

void PickerTest::init() {
  temp_ = std::make_unique<delver::testing::TempFolder>();
  // Mixed case, numbers and a dot folder: the expected rows A, b, c9, c10 show the list sorts
  // without regard to case, compares digits by value and leaves out the hidden folder.
  temp_->Folders({"start/b", "start/A", "start/c10", "start/c9", "start/.hidden"});
  // A plain file in the start folder, which the list must not show, and a start that cannot be
  // opened for one test.
  std::ofstream(temp_->path() / "start" / "file.txt") << "x";
  // Reset so that a pick made by an earlier test does not carry over.
  shared_ = SharedVariables();
  shared_.PickedPath = (temp_->path() / "start").native();
}

void PickerTest::cleanup() {
  // The picker goes first, while the folder it shows still exists.
  picker_.reset();
  temp_.reset();
}

FolderPicker& PickerTest::Shown() {
  picker_ = std::make_unique<FolderPicker>(nullptr, shared_, NativeFileSystem(), screen_);
  picker_->show();
  return *picker_;
}

QStringList PickerTest::Rows() {
  QStringList rows;
  auto* list = picker_->findChild<QListWidget*>(QStringLiteral("DirPath"));
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

void PickerTest::Click(const QString& name, bool twice) {
  auto* list = picker_->findChild<QListWidget*>(QStringLiteral("DirPath"));
  const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
  // On failure QVERIFY2 returns from Click only; the calling test then goes on and fails on its
  // own checks.
  QVERIFY2(!found.isEmpty(), qPrintable(name));
  const QPoint at = list->visualItemRect(found.last()).center();
  if (twice) {
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  } else {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
}

void PickerTest::opensAtTheStartFolderAmongItsAncestors() {
  Shown();
  QStringList want{QStringLiteral("/")};
  // The ancestor rows are "/" followed by each component of the temporary folder's path, then the
  // start folder and its children.
  for (const auto& part : temp_->path().relative_path())
    want << QString::fromStdString(part.string());
  want << QStringLiteral("start") << QStringLiteral("A") << QStringLiteral("b")
       << QStringLiteral("c9") << QStringLiteral("c10");
  QCOMPARE(Rows(), want);
  auto* list = picker_->findChild<QListWidget*>(QStringLiteral("DirPath"));
  QCOMPARE(list->currentItem()->text(), QStringLiteral("start"));
  // The folders have the keyboard focus: the arrow keys move in them at once.
  QCOMPARE(picker_->focusWidget(), list);
  auto* drives = picker_->findChild<QComboBox*>(QStringLiteral("DrvPath"));
  QVERIFY(drives->count() >= 1);
  QVERIFY(drives->itemText(0).startsWith(QLatin1Char('/')));
  QCOMPARE(picker_->windowTitle(), QStringLiteral("フォルダを選択してください"));
}

void PickerTest::aClickHighlightsAndOnlyDoubleClickOrEnterOpens() {
  Shown();
  Click(QStringLiteral("A"));
  // A single click only highlights, so the open folder is unchanged.
  QCOMPARE(picker_->CurrentFolder(), (temp_->path() / "start").native());
  auto* list = picker_->findChild<QListWidget*>(QStringLiteral("DirPath"));
  QTest::keyClick(list, Qt::Key_Return);
  QCOMPARE(picker_->CurrentFolder(), (temp_->path() / "start" / "A").native());
  QCOMPARE(Rows().last(), QStringLiteral("A"));
  Click(QStringLiteral("start"), true);
  QCOMPARE(picker_->CurrentFolder(), (temp_->path() / "start").native());
  // Highlight b, then confirm: the open folder counts, not the highlighted one.
  Click(QStringLiteral("b"));
  QTest::mouseClick(picker_->findChild<QPushButton*>(QStringLiteral("CmdSet")), Qt::LeftButton);
  QCOMPARE(QString::fromStdString(shared_.PickedPath), Start());
  QVERIFY(!picker_->isVisible());
}

void PickerTest::enterAtOnceConfirmsAndEscClosesAsTheCloseBoxDoes() {
  QCursor::setPos(320, 50);
  // Made but not shown: Open runs the picker modally and returns only once it closes.
  picker_ = std::make_unique<FolderPicker>(nullptr, shared_, NativeFileSystem(), screen_);
  // Set after the picker is made, yet c9 is what Enter confirms, so the start folder is taken from
  // PickedPath when Open runs.
  shared_.PickedPath = (temp_->path() / "start" / "c9").native();
  bool closed_by_enter = false;
  QPoint placed;
  // Registered before Open because Open blocks; the watch acts from inside the picker's own event
  // loop.
  testing::WhenModal(QStringLiteral("FrmPath"), [&](QWidget* picker) {
    placed = picker->pos();
    QTest::keyClick(picker->focusWidget(), Qt::Key_Return);
    closed_by_enter = !picker->isVisible();
  });
  picker_->Open();
  QVERIFY(closed_by_enter);
  QCOMPARE(QString::fromStdString(shared_.PickedPath), Start() + QStringLiteral("/c9"));
  // Beside the pointer at (320, 50): 300 and 150 twips.
  QCOMPARE(placed, QPoint(20, 10));
  QVERIFY(picker_->windowFlags() & Qt::WindowStaysOnTopHint);

  // Down to A and Enter opens it; Esc then closes the picker without confirming.
  picker_ = std::make_unique<FolderPicker>(nullptr, shared_, NativeFileSystem(), screen_);
  shared_.PickedPath = (temp_->path() / "start").native();
  bool closed_by_esc = false;
  testing::WhenModal(QStringLiteral("FrmPath"), [&](QWidget* picker) {
    QTest::keyClick(picker->focusWidget(), Qt::Key_Down);
    QTest::keyClick(picker->focusWidget(), Qt::Key_Return);
    QTest::keyClick(picker->focusWidget(), Qt::Key_Escape);
    closed_by_esc = !picker->isVisible();
  });
  picker_->Open();
  QVERIFY(closed_by_esc);
  // Esc keeps the folder opened with Enter but leaves PickedPath at the start folder.
  QCOMPARE(picker_->CurrentFolder(), (temp_->path() / "start" / "A").native());
  QCOMPARE(QString::fromStdString(shared_.PickedPath), Start());
}

void PickerTest::theCloseBoxGivesTheStartFolderBack() {
  picker_ = std::make_unique<FolderPicker>(nullptr, shared_, NativeFileSystem(), screen_);
  testing::WhenModal(QStringLiteral("FrmPath"), [&](QWidget* picker) {
    // Click reaches the list through picker_, the same window the watch was given.
    Click(QStringLiteral("A"), true);
    picker->close();
  });
  picker_->Open();
  QCOMPARE(picker_->CurrentFolder(), (temp_->path() / "start" / "A").native());
  QCOMPARE(QString::fromStdString(shared_.PickedPath), Start());
}

void PickerTest::aStartItCannotOpenLeavesTheListWhereItWas() {
  // A file rather than a folder, so opening it fails.
  shared_.PickedPath = (temp_->path() / "start" / "file.txt").native();
  Shown();
  // The list stays on the folder it opened first, the one the program runs in.
  const PathText here = std::filesystem::current_path().native();
  QCOMPARE(picker_->CurrentFolder(), here);
  QTest::keyClick(picker_->focusWidget(), Qt::Key_Return);
  QCOMPARE(shared_.PickedPath, here);
}

void PickerTest::layoutFollowsTheSize() {
  Shown();
  auto* set = picker_->findChild<QWidget*>(QStringLiteral("CmdSet"));
  auto* drives = picker_->findChild<QWidget*>(QStringLiteral("DrvPath"));
  auto* dirs = picker_->findChild<QWidget*>(QStringLiteral("DirPath"));
  // 15 twips per pixel; the inner area 314 x 226 pixels.
  QCOMPARE(picker_->size(), QSize(314, 226));
  // The button's left edge is 46 pixels short of the width (314 − 46 = 268), the drive box is 49
  // short (265) and the list fills all but one pixel across and the top 24 pixels down (226 − 24 =
  // 202).
  QCOMPARE(set->x(), 268);
  QCOMPARE(drives->width(), 265);
  QCOMPARE(dirs->size(), QSize(313, 202));
  // 300 twips wider and taller: 20 pixels each way; nothing else moves.
  picker_->resize(334, 246);
  // QTRY waits for the layout to follow the resize; each offset is the same as before, so every
  // size grows by 20.
  QTRY_COMPARE(set->x(), 288);
  QCOMPARE(drives->width(), 285);
  QCOMPARE(dirs->size(), QSize(333, 222));
  QCOMPARE(dirs->pos(), QPoint(0, 24));
  QCOMPARE(set->y(), 0);
  // Smaller than the offsets: the lists shrink to nothing and nothing fails.
  picker_->resize(20, 10);
  QTRY_COMPARE(drives->width(), 0);
  QCOMPARE(dirs->height(), 0);
}

void PickerTest::choosingADriveOpensItsRoot() {
  Shown();
  auto* drives = picker_->findChild<QComboBox*>(QStringLiteral("DrvPath"));
  // Changing the drive needs at least two mounted volumes.
  if (drives->count() < 2) QSKIP("only one volume is mounted here");
  drives->setFocus();
  const int before = drives->currentIndex();
  // Down unless the current drive is the last one, else Up, so the key always moves to a drive
  // that exists.
  QTest::keyClick(drives, before + 1 < drives->count() ? Qt::Key_Down : Qt::Key_Up);
  QVERIFY(drives->currentIndex() != before);
  // A new drive opens its root, whose text the picker reports, and the start folder no longer
  // appears among the rows.
  QCOMPARE(picker_->CurrentFolder(), picker_->DriveText());
  QCOMPARE(Rows().contains(QStringLiteral("start")), false);
}

}  // namespace delver::qt

// Builds the QApplication and runs every slot; the moc include is needed because Q_OBJECT is
// declared in this .cpp.
QTEST_MAIN(delver::qt::PickerTest)
#include "picker_test.moc"
