// The main window driven through its real widgets under the offscreen platform: key
// and mouse events, drops carrying file URLs, and the real picker opened modally.
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "qt_test_support.h"
#include "support/seam_file_system.h"
#include "support/temp_folder.h"
#include "ui/qt/folder_picker.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_support.h"

namespace delver::qt {
namespace {

using testing::Drop;
using testing::Files;
using testing::WhenModal;

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens the folder named `name` in the picker's directory list by a double click.
bool OpenInList(QWidget* picker, const QString& name) {
  auto* list = picker->findChild<QListWidget*>(QStringLiteral("DirPath"));
  if (list == nullptr) return false;
  const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
  if (found.isEmpty()) return false;
  const QRect rect = list->visualItemRect(found.last());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  return true;
}

void Confirm(QWidget* picker) {
  QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("CmdSet")), Qt::LeftButton);
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void startWithoutAPathAsksForTheDestinationFirst();
  void selectionIsKeptWhenTheFocusMovesToAMakeButton();
  void aMakeCommandCreatesFoldersAndClosesTheWindow();
  void enterRunsTheFirstMakeButtonAndEscCloses();
  void enterInTheSourceBoxMakesWhateverTheFocusHistory_data();
  void enterInTheSourceBoxMakesWhateverTheFocusHistory();
  void enterOnABrowseButtonPressesItButItNeverTakesTheDefault();
  void enablingRuleFollowsTheSourceText();
  void dropsGoWhereTheyLand();
  void browseButtonsConfirmOrTakeTheStartFolderBack();
  void emptySourceOpensThePickerAndCreatesNothing();
  void resizeSnapsBackToTheSizeRule();
  void outerSizeAndNoticeUnderAWindowManager();
  void bothWindowsAreWholeOnTheScreenWhereverThePointer();
  void helpOpensTheTextBesideTheProgram();
  void captionsAskForAJapaneseFace();
  void longWorkShowsItsProgressAndStops();
  void closingWhileAShareHangsComesBackWithinASecond();

 private:
  void Show(const std::filesystem::path& destination);
  template <typename T>
  T* Find(const char* name) {
    return window_->findChild<T*>(QLatin1String(name));
  }

  std::unique_ptr<delver::testing::TempFolder> temp_;
  SharedVariables shared_;
  QtScreen screen_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QSignalSpy> finished_;
};

void MainWindowTest::init() {
  temp_ = std::make_unique<delver::testing::TempFolder>();
  temp_->Folders({"program", "dst", "Work/Sales/Reports/Jan", "Work/Sales/Reports/Feb"});
  shared_ = SharedVariables();
  QCursor::setPos(100, 100);
  window_ = std::make_unique<MainWindow>(shared_, NativeFileSystem(), screen_,
                                         (temp_->path() / "program").native());
  finished_ = std::make_unique<QSignalSpy>(window_.get(), &QDialog::finished);
}

void MainWindowTest::cleanup() {
  finished_.reset();
  window_.reset();
  temp_.reset();
}

void MainWindowTest::Show(const std::filesystem::path& destination) {
  shared_.SakiPath = destination.native();
  window_->Load();
  window_->show();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void MainWindowTest::startWithoutAPathAsksForTheDestinationFirst() {
  bool picker_first = false;
  QString picker_start;
  WhenModal(QStringLiteral("FrmPath"), [&](QWidget* picker) {
    picker_first = !window_->isVisible();
    auto* list = picker->findChild<QListWidget*>(QStringLiteral("DirPath"));
    picker_start = list->currentItem()->text();
    picker->close();  // the close box: the start folder comes back
  });
  window_->Load();
  QVERIFY(picker_first);
  QCOMPARE(picker_start, QStringLiteral("program"));
  QCOMPARE(Find<QLineEdit>("TxtSakiPath")->text(), Q(temp_->path() / "program"));
  // Placed beside the pointer at (100, 100): 950 and 450 twips.
  QCOMPARE(window_->pos(), QPoint(63, 30));
  QVERIFY(window_->windowFlags() & Qt::WindowStaysOnTopHint);
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  QCOMPARE(window_->windowTitle(), QStringLiteral("ホリヌキ ﾌｫﾙﾀﾞ作成先に選択ﾌｫﾙﾀﾞを作成する"));
}

void MainWindowTest::selectionIsKeptWhenTheFocusMovesToAMakeButton() {
  Show(temp_->path() / "dst");
  auto* path = Find<QLineEdit>("TxtPath");
  path->setFocus();
  QTest::keyClicks(path, QStringLiteral("/Work/Sales/Reports"));
  QTest::keyClick(path, Qt::Key_End);
  for (int i = 0; i < 13; ++i) QTest::keyClick(path, Qt::Key_Left, Qt::ShiftModifier);
  QCOMPARE(path->selectedText(), QStringLiteral("Sales/Reports"));
  // By Tab: the focus goes to the first make button, the selection stays.
  QTest::keyClick(path, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), Find<QWidget>("CmdMake0"));
  QCOMPARE(path->selectedText(), QStringLiteral("Sales/Reports"));
  // And back by Shift+Tab, then away by a mouse press on the button (released off it,
  // so that the command does not run).
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  QCOMPARE(QApplication::focusWidget(), path);
  QCOMPARE(path->selectedText(), QStringLiteral("Sales/Reports"));
  auto* make = Find<QWidget>("CmdMake0");
  QTest::mousePress(make, Qt::LeftButton);
  QCOMPARE(QApplication::focusWidget(), make);
  QCOMPARE(path->selectedText(), QStringLiteral("Sales/Reports"));
  QTest::mouseMove(make, QPoint(-50, -50));
  QTest::mouseRelease(make, Qt::LeftButton, Qt::NoModifier, QPoint(-50, -50));
  QVERIFY(window_->isVisible());
}

void MainWindowTest::aMakeCommandCreatesFoldersAndClosesTheWindow() {
  Show(temp_->path() / "dst");
  auto* path = Find<QLineEdit>("TxtPath");
  path->setFocus();
  const QString source = Q(temp_->path() / "Work" / "Sales");
  QTest::keyClicks(path, source);
  // Mark "Sales" with the keyboard, then click the first make button with the mouse.
  for (int i = 0; i < 5; ++i) QTest::keyClick(path, Qt::Key_Left, Qt::ShiftModifier);
  QTest::mouseClick(Find<QWidget>("CmdMake0"), Qt::LeftButton);
  // At once, unless a busy machine made this short work a long one.
  QTRY_COMPARE(finished_->count(), 1);
  QCOMPARE(temp_->Tree(temp_->path() / "dst"), (std::set<std::string>{"Sales/"}));
  QVERIFY(!window_->isVisible());
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

void MainWindowTest::enterRunsTheFirstMakeButtonAndEscCloses() {
  Show(temp_->path() / "dst");
  auto* path = Find<QLineEdit>("TxtPath");
  path->setFocus();
  QTest::keyClicks(path, Q(temp_->path() / "Work"));
  QString notice, title;
  WhenModal(QStringLiteral("message"), [&](QWidget* box) {
    notice = static_cast<QMessageBox*>(box)->text();
    title = box->windowTitle();
    QTest::keyClick(box, Qt::Key_Return);
  });
  // Enter while typing, with nothing marked: the notice "exit", and the window stays.
  QTest::keyClick(path, Qt::Key_Return);
  QCOMPARE(notice, QStringLiteral("exit"));
  QCOMPARE(title, QStringLiteral("ホリヌキ"));
  QVERIFY(window_->isVisible());
  QCOMPARE(finished_->count(), 0);
  QVERIFY(temp_->Tree(temp_->path() / "dst").empty());

  QTest::keyClick(path, Qt::Key_Escape);
  QCOMPARE(finished_->count(), 1);
  QVERIFY(!window_->isVisible());
}

void MainWindowTest::enterInTheSourceBoxMakesWhateverTheFocusHistory_data() {
  QTest::addColumn<bool>("active");
  // Without a window manager (a kiosk session, some remote desktops) the window is
  // never activated: Qt gives the first button the focus when the dialog is shown, and
  // later focus moves reach no widget as focus events.
  QTest::newRow("never activated") << false;
  QTest::newRow("active, focus on a browse button first") << true;
}

void MainWindowTest::enterInTheSourceBoxMakesWhateverTheFocusHistory() {
  QFETCH(bool, active);
  shared_.SakiPath = (temp_->path() / "dst").native();
  window_->Load();
  if (active) {
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    Find<QWidget>("CmdSan")->setFocus(Qt::TabFocusReason);
  } else {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    if (window_->isActiveWindow()) {
      QSKIP(
          "this platform activates every window it shows (no_window_manager.sh runs "
          "this case on an X server of its own)");
    }
  }
  // Were the picker to come (the fault this guards against), it is closed at once.
  bool picker_opened = false;
  const QPointer<QTimer> watch = WhenModal(QStringLiteral("FrmPath"), [&](QWidget* picker) {
    picker_opened = true;
    picker->close();
  });
  auto* path = Find<QLineEdit>("TxtPath");
  QTest::mouseClick(path, Qt::LeftButton);
  QTest::keyClicks(path, Q(temp_->path() / "Work" / "Sales"));
  for (int i = 0; i < 5; ++i) QTest::keyClick(path, Qt::Key_Left, Qt::ShiftModifier);
  QCOMPARE(path->selectedText(), QStringLiteral("Sales"));
  QTest::keyClick(path, Qt::Key_Return);
  testing::Forget(watch);
  QVERIFY(!picker_opened);
  QCOMPARE(temp_->Tree(temp_->path() / "dst"), (std::set<std::string>{"Sales/"}));
  QCOMPARE(finished_->count(), 1);
}

void MainWindowTest::enterOnABrowseButtonPressesItButItNeverTakesTheDefault() {
  Show(temp_->path() / "dst");
  auto* make = Find<QPushButton>("CmdMake0");
  for (const char* name : {"CmdSaki", "CmdSan"}) {
    auto* button = Find<QPushButton>(name);
    button->setFocus(Qt::TabFocusReason);
    QVERIFY2(!button->isDefault(), name);
    QVERIFY2(make->isDefault(), name);
    bool picker_opened = false;
    WhenModal(QStringLiteral("FrmPath"), [&](QWidget* picker) {
      picker_opened = true;
      picker->close();  // the start folder comes back
    });
    QTest::keyClick(button, Qt::Key_Return);
    QVERIFY2(picker_opened, name);
  }
  // The source browse took the program's folder back, as its start folder.
  QCOMPARE(Find<QLineEdit>("TxtPath")->text(), Q(temp_->path() / "program"));
  QVERIFY(window_->isVisible());
  QVERIFY(temp_->Tree(temp_->path() / "dst").empty());
}

void MainWindowTest::enablingRuleFollowsTheSourceText() {
  Show(temp_->path() / "dst");
  auto* path = Find<QLineEdit>("TxtPath");
  auto* make1 = Find<QPushButton>("CmdMake1");
  auto* make2 = Find<QPushButton>("CmdMake2");
  auto enabled = [&] { return make1->isEnabled() && make2->isEnabled(); };
  auto disabled = [&] { return !make1->isEnabled() && !make2->isEnabled(); };
  QVERIFY(enabled());
  path->setFocus();
  QTest::keyClick(path, Qt::Key_A);
  QVERIFY(disabled());
  QTest::keyClick(path, Qt::Key_Backspace);
  QVERIFY(enabled());

  QVERIFY(Drop(path, Files({Q(temp_->path() / "Work" / "Sales")})));
  QVERIFY(enabled());
  QTest::keyClick(path, Qt::Key_End);
  QTest::keyClick(path, Qt::Key_X);
  QVERIFY(disabled());
  QTest::keyClick(path, Qt::Key_Backspace);
  QVERIFY(enabled());
  // The same text in other letter case is another text.
  QTest::keyClick(path, Qt::Key_Backspace);
  QTest::keyClicks(path, QStringLiteral("S"));
  QCOMPARE(path->text(), Q(temp_->path() / "Work" / "SaleS"));
  QVERIFY(disabled());
  QVERIFY(Find<QPushButton>("CmdMake0")->isEnabled());
}

void MainWindowTest::dropsGoWhereTheyLand() {
  std::ofstream(temp_->path() / "Work" / "note.txt") << "x";
  const QString dst = Q(temp_->path() / "dst");
  const QString work = Q(temp_->path() / "Work");
  const QString sales = Q(temp_->path() / "Work" / "Sales");
  const QString note = Q(temp_->path() / "Work" / "note.txt");
  Show(temp_->path() / "dst");
  auto* saki = Find<QLineEdit>("TxtSakiPath");
  auto* path = Find<QLineEdit>("TxtPath");

  struct Row {
    const char* what;
    QWidget* target;
    QPoint at;
    QStringList files;
    QString destination, source;
  };
  const Row rows[] = {
      {"a folder onto the free area", window_.get(), QPoint(10, 80), {sales}, sales, {}},
      {"a file onto a button", Find<QWidget>("CmdHelp"), QPoint(-1, -1), {note}, work, {}},
      {"a folder onto the destination box", saki, QPoint(-1, -1), {sales}, sales, {}},
      {"a file and a folder onto the source box", path, QPoint(-1, -1), {note, sales}, dst, work},
      {"a name that has gone", path, QPoint(-1, -1), {Q(temp_->path() / "gone")}, dst, {}},
  };
  for (const Row& row : rows) {
    saki->setText(dst);
    path->clear();
    Drop(row.target, Files(row.files), row.at);
    QVERIFY2(saki->text() == row.destination, row.what);
    QVERIFY2(path->text() == row.source, row.what);
  }
  // Dragged text is no file: nothing is taken and no box inserts it.
  QVERIFY(!Drop(path, testing::Text(QStringLiteral("dragged text"))));
  QVERIFY(!Drop(saki, testing::Text(QStringLiteral("dragged text"))));
  QCOMPARE(path->text(), QString());
  QCOMPARE(saki->text(), dst);
}

void MainWindowTest::browseButtonsConfirmOrTakeTheStartFolderBack() {
  Show(temp_->path() / "dst");
  auto* path = Find<QLineEdit>("TxtPath");
  path->setText(Q(temp_->path() / "Work"));
  // Confirm: the folder opened in the picker (not one merely highlighted) comes back.
  WhenModal(QStringLiteral("FrmPath"), [](QWidget* picker) {
    QVERIFY(OpenInList(picker, QStringLiteral("Sales")));
    auto* list = picker->findChild<QListWidget*>(QStringLiteral("DirPath"));
    const QList<QListWidgetItem*> reports =
        list->findItems(QStringLiteral("Reports"), Qt::MatchExactly);
    QVERIFY(!reports.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(reports.last()).center());
    Confirm(picker);
  });
  QTest::mouseClick(Find<QWidget>("CmdSan"), Qt::LeftButton);
  QCOMPARE(path->text(), Q(temp_->path() / "Work" / "Sales"));
  QCOMPARE(QString::fromStdString(shared_.SourcePath), path->text());
  QVERIFY(Find<QWidget>("CmdMake1")->isEnabled());

  // The close box: the destination's nearest existing folder comes back, whatever
  // was opened in between.
  auto* saki = Find<QLineEdit>("TxtSakiPath");
  saki->setText(Q(temp_->path() / "dst" / "gone" / "deeper"));
  WhenModal(QStringLiteral("FrmPath"), [](QWidget* picker) {
    QVERIFY(OpenInList(picker, QStringLiteral("/")));
    picker->close();
  });
  QTest::mouseClick(Find<QWidget>("CmdSaki"), Qt::LeftButton);
  QCOMPARE(saki->text(), Q(temp_->path() / "dst"));
}

void MainWindowTest::emptySourceOpensThePickerAndCreatesNothing() {
  Show(temp_->path() / "dst");
  QString start;
  WhenModal(QStringLiteral("FrmPath"), [&](QWidget* picker) {
    start = picker->findChild<QListWidget*>(QStringLiteral("DirPath"))->currentItem()->text();
    picker->close();
  });
  QTest::mouseClick(Find<QWidget>("CmdMake2"), Qt::LeftButton);
  QCOMPARE(start, QStringLiteral("program"));
  QCOMPARE(Find<QLineEdit>("TxtPath")->text(), Q(temp_->path() / "program"));
  QVERIFY(!Find<QWidget>("CmdMake2")->isEnabled());
  QVERIFY(window_->isVisible());
  QVERIFY(temp_->Tree(temp_->path() / "dst").empty());
}

void MainWindowTest::resizeSnapsBackToTheSizeRule() {
  Show(temp_->path() / "dst");
  // 15 twips per pixel: the outer frame (offscreen, 2 pixels on each side) is 429 x 127
  // at the least, the boxes 369 wide.
  QTRY_COMPARE(window_->frameGeometry().size(), QSize(429, 127));
  QCOMPARE(Find<QWidget>("TxtPath")->width(), 369);
  window_->resize(200, 300);
  QTRY_COMPARE(window_->frameGeometry().size(), QSize(429, 127));
  window_->resize(596, 300);
  QTRY_COMPARE(window_->frameGeometry().size(), QSize(600, 127));
  // 600 px = 9000 twips; less 900 = 8100 twips = 540 px.
  QTRY_COMPARE(Find<QWidget>("TxtPath")->width(), 540);
  QCOMPARE(Find<QWidget>("TxtSakiPath")->width(), 540);
  QCOMPARE(Find<QWidget>("CmdHelp")->x(), 368);  // the buttons stay
  window_->showMinimized();
  window_->showNormal();
  QTRY_COMPARE(window_->frameGeometry().height(), 127);
}

// Under a window manager the sizes held are those of the frame it draws: the outer
// height 1905 twips, the outer width at least 6435. And a notice as short as "exit" is
// still wide enough to show its title beside the frame's icon and buttons. Run by
// window_manager.sh under openbox.
void MainWindowTest::outerSizeAndNoticeUnderAWindowManager() {
  if (!qEnvironmentVariableIsSet("DELVER_WINDOW_MANAGER")) QSKIP("needs a window manager");
  const int outer_height = ui::TwipsToPixels(1905, screen_.TwipsPerPixelY());
  const int least_width = ui::TwipsToPixels(6435, screen_.TwipsPerPixelX());
  const int box_margin = ui::TwipsToPixels(900, screen_.TwipsPerPixelX());
  Show(temp_->path() / "dst");
  // Framed: a title bar above the client area.
  QTRY_VERIFY(window_->geometry().top() - window_->frameGeometry().top() > 5);
  QTRY_COMPARE(window_->frameGeometry().height(), outer_height);
  QTRY_COMPARE(window_->frameGeometry().width(), least_width);
  QCOMPARE(Find<QWidget>("TxtPath")->width(), least_width - box_margin);
  window_->resize(window_->width() + 100, window_->height() + 100);
  QTRY_COMPARE(window_->frameGeometry().width(), least_width + 100);
  QTRY_COMPARE(window_->frameGeometry().height(), outer_height);
  QTRY_COMPARE(Find<QWidget>("TxtSakiPath")->width(), least_width + 100 - box_margin);
  window_->resize(100, 50);
  QTRY_COMPARE(window_->frameGeometry().size(), QSize(least_width, outer_height));

  // Nothing marked: the notice "exit" under the program's title. Its frame is the
  // main window's (one theme); Qt learns a frame only from a later configure event, so
  // the notice's own may stay unknown, and its client area is measured instead.
  const int title_bar = window_->geometry().top() - window_->frameGeometry().top();
  Find<QLineEdit>("TxtPath")->setText(Q(temp_->path() / "Work"));
  int title = 0, inner = 0;
  WhenModal(QStringLiteral("message"), [&](QWidget* box) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    title = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
    inner = box->width();
    static_cast<QMessageBox*>(box)->accept();
  });
  QTest::mouseClick(Find<QWidget>("CmdMake0"), Qt::LeftButton);
  QTRY_VERIFY(title > 0);
  // Room for the title and for an icon and three buttons, each about as wide as the
  // title bar is high.
  QVERIFY2(inner >= title + 4 * title_bar,
           qPrintable(QStringLiteral("%1 px wide for a title of %2 px under a bar %3 px high")
                          .arg(inner)
                          .arg(title)
                          .arg(title_bar)));
}

// Both windows ask for the Japanese faces after the desktop's own, so a desktop whose
// face has no kana shows the captions all the same, in a Japanese face: the one the
// package depends on when nothing else is there (fonts-noto-cjk on the test machines).
void MainWindowTest::captionsAskForAJapaneseFace() {
  FolderPicker picker(window_.get(), shared_, NativeFileSystem(), screen_);
  const QStringList japanese = JapaneseFamilies();
  for (const QWidget* control : {Find<QWidget>("CmdMake0"), Find<QWidget>("CmdCancel"),
                                 picker.findChild<QWidget*>(QStringLiteral("CmdSet")),
                                 picker.findChild<QWidget*>(QStringLiteral("DrvPath"))}) {
    const QStringList families = control->font().families();
    QVERIFY2(
        families.contains(QStringLiteral("Noto Sans CJK JP")),
        qPrintable(control->objectName() + QLatin1Char(':') + families.join(QLatin1Char(','))));
    const QRawFont used = QRawFont::fromFont(control->font(), QFontDatabase::Japanese);
    QVERIFY2(
        japanese.contains(used.familyName()),
        qPrintable(control->objectName() + QStringLiteral(" draws kana in ") + used.familyName()));
  }
  // Latin text keeps the desktop's face.
  QCOMPARE(window_->font().families().first(), QApplication::font().family());
}

// Under a window manager, with the pointer in each corner of the screen and at places
// where the pointer's constants alone would leave part of the main window beyond the
// edge: the picker that asks for the destination and the main window after it are each
// wholly on the screen, outside the panels. Run by window_manager.sh under openbox.
void MainWindowTest::bothWindowsAreWholeOnTheScreenWhereverThePointer() {
  if (!qEnvironmentVariableIsSet("DELVER_WINDOW_MANAGER")) QSKIP("needs a window manager");
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint places[] = {area.topLeft(),     area.topRight(),  area.bottomLeft(),
                           area.bottomRight(), QPoint(900, 500), QPoint(1250, 780)};
  auto framed = [](const QWidget* window) {
    return window->frameGeometry().top() < window->geometry().top();
  };
  for (const QPoint& at : places) {
    const QString where = QStringLiteral("pointer at %1,%2").arg(at.x()).arg(at.y());
    QCursor::setPos(at);
    finished_.reset();
    window_ = std::make_unique<MainWindow>(shared_, NativeFileSystem(), screen_,
                                           (temp_->path() / "program").native());
    shared_.SakiPath.clear();
    QRect picker;
    WhenModal(QStringLiteral("FrmPath"), [&](QWidget* shown) {
      QTRY_VERIFY(framed(shown));
      picker = shown->frameGeometry();
      shown->close();
    });
    window_->Load();
    QVERIFY2(area.contains(picker), qPrintable(where + QStringLiteral(": picker %1,%2 %3x%4")
                                                           .arg(picker.x())
                                                           .arg(picker.y())
                                                           .arg(picker.width())
                                                           .arg(picker.height())));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTRY_VERIFY(framed(window_.get()));
    QTest::qWait(500);
    const QRect main = window_->frameGeometry();
    QVERIFY2(area.contains(main), qPrintable(where + QStringLiteral(": main window %1,%2 %3x%4")
                                                         .arg(main.x())
                                                         .arg(main.y())
                                                         .arg(main.width())
                                                         .arg(main.height())));
  }
}

void MainWindowTest::helpOpensTheTextBesideTheProgram() {
  Show(temp_->path() / "dst");
  // The desktop's opener, xdg-open, stood in for by a script that notes the file it is
  // given and ends as the real one does: 0 when a viewer took the file, 3 when nothing
  // opens it.
  const auto bin = temp_->path() / "bin";
  std::filesystem::create_directory(bin);
  const auto opened = temp_->path() / "opened";
  const auto opener = bin / "xdg-open";
  auto use_opener = [&](int status) {
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\nexit "
                          << status << "\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  };
  use_opener(0);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray(bin.c_str()) + ':' + path);
  // The current folder holds no help text; the program's folder will.
  const QString before = QDir::currentPath();
  QDir::setCurrent(Q(temp_->path() / "dst"));
  // Nowhere to be found, and then found but shown by nothing: a short message each
  // time, and the window stays.
  QString said;
  auto expect_message = [&] {
    said.clear();
    WhenModal(QStringLiteral("message"), [&](QWidget* box) {
      said = static_cast<QMessageBox*>(box)->text();
      static_cast<QMessageBox*>(box)->accept();
    });
  };
  expect_message();
  QTest::mouseClick(Find<QWidget>("CmdHelp"), Qt::LeftButton);
  QVERIFY(said.contains(QStringLiteral("how to use DV.txt")));
  QVERIFY(said.contains(QStringLiteral("見つかりません")));
  QVERIFY(!std::filesystem::exists(opened));

  const auto beside = temp_->path() / "program" / "how to use DV.txt";
  std::ofstream(beside) << "help";
  QTest::mouseClick(Find<QWidget>("CmdHelp"), Qt::LeftButton);
  QTRY_VERIFY(std::filesystem::exists(opened));
  QCOMPARE(QString::fromStdString(Slurp(opened)), Q(beside));

  std::filesystem::remove(opened);
  use_opener(3);
  expect_message();
  QTest::mouseClick(Find<QWidget>("CmdHelp"), Qt::LeftButton);
  QTRY_VERIFY(said.contains(QStringLiteral("表示するプログラムがありません")));
  QVERIFY(said.contains(Q(beside)));
  QVERIFY(std::filesystem::exists(opened));

  qputenv("PATH", path);
  QCOMPARE(Find<QWidget>("CmdHelp")->toolTip(), QStringLiteral("how to use.txtの表示"));
  QVERIFY(window_->isVisible());
  QDir::setCurrent(before);
}

// A tree of 110 folders onto a destination that takes 20 ms for each: the work goes on
// behind the progress window, and each way of stopping it ends it at its next folder
// with a report of what was made.
void MainWindowTest::longWorkShowsItsProgressAndStops() {
  for (char a = 'a'; a < 'k'; ++a) {
    for (char b = 'a'; b < 'k'; ++b) {
      std::filesystem::create_directories(temp_->path() / "Tree" / std::string(1, a) /
                                          std::string(1, b));
    }
  }
  delver::testing::SeamFileSystem slow(NativeFileSystem());
  slow.before_each_create = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  enum Way { kStopButton, kEscInTheProgressWindow, kCloseBoxOfTheMainWindow };
  for (Way way : {kStopButton, kEscInTheProgressWindow, kCloseBoxOfTheMainWindow}) {
    const auto dst = temp_->path() / ("dst" + std::to_string(way));
    std::filesystem::create_directory(dst);
    finished_.reset();
    window_ =
        std::make_unique<MainWindow>(shared_, slow, screen_, (temp_->path() / "program").native());
    finished_ = std::make_unique<QSignalSpy>(window_.get(), &QDialog::finished);
    Show(dst);
    auto* path = Find<QLineEdit>("TxtPath");
    QVERIFY(Drop(path, Files({Q(temp_->path() / "Tree")})));
    QTest::mouseClick(Find<QWidget>("CmdMake2"), Qt::LeftButton);

    auto* progress = window_->findChild<QDialog*>(QStringLiteral("FrmProgress"));
    QVERIFY(progress != nullptr);
    QTRY_VERIFY(progress->isVisible());
    QCOMPARE(progress->windowTitle(), QStringLiteral("フォルダを作成しています"));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // The main window stays, and takes no input meanwhile.
    QVERIFY(window_->isVisible());
    QVERIFY(!Find<QWidget>("CmdMake0")->isEnabled());
    QVERIFY(!path->isEnabled());
    auto* counts = progress->findChild<QLabel*>(QStringLiteral("LblCounts"));
    auto* current = progress->findChild<QLabel*>(QStringLiteral("LblCurrent"));
    QTRY_VERIFY(!counts->text().startsWith(QStringLiteral("作成 0 件")));
    QVERIFY(current->text().contains(QStringLiteral("dst")));

    QString said;
    WhenModal(QStringLiteral("message"), [&](QWidget* box) {
      said = static_cast<QMessageBox*>(box)->text();
      static_cast<QMessageBox*>(box)->accept();
    });
    auto* stop = progress->findChild<QPushButton*>(QStringLiteral("CmdStop"));
    QVERIFY(stop->isEnabled());
    switch (way) {
      case kStopButton:
        QTest::mouseClick(stop, Qt::LeftButton);
        break;
      case kEscInTheProgressWindow:
        QTest::keyClick(progress, Qt::Key_Escape);
        break;
      case kCloseBoxOfTheMainWindow:
        window_->close();
        break;
    }
    QTRY_COMPARE(finished_->count(), 1);
    const std::size_t made = temp_->Tree(dst).size();
    QVERIFY2(made > 0 && made < 110, std::to_string(made).c_str());
    QCOMPARE(said, QStringLiteral("中止しました。作成したフォルダ: %1 件").arg(made));
    QVERIFY(window_->findChild<QDialog*>(QStringLiteral("FrmProgress")) == nullptr);
  }
}

// The source's opening hangs (a share that stops answering): the close box gives the
// window back with its report within the promised second (a loaded machine given
// room), the folder that did not answer named, and nothing waits for the hung call.
void MainWindowTest::closingWhileAShareHangsComesBackWithinASecond() {
  std::filesystem::create_directories(temp_->path() / "Share" / "a");
  const auto dst = temp_->path() / "dst-hang";
  std::filesystem::create_directory(dst);
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool armed = false;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  // Shared, and shared by the run: the call left behind keeps it, and its gate.
  auto hanging =
      std::make_shared<delver::testing::SeamFileSystem>(NativeFileSystem().shared_from_this());
  const delver::PathText share = (temp_->path() / "Share").native();
  hanging->before_call = [gate, share](std::string_view call, delver::PathView what) {
    if (call != "open" || what != share) return;
    std::unique_lock<std::mutex> lock(gate->mutex);
    if (gate->armed) gate->cv.wait(lock, [&] { return gate->open; });
  };
  window_ = std::make_unique<MainWindow>(shared_, *hanging, screen_,
                                         (temp_->path() / "program").native());
  finished_ = std::make_unique<QSignalSpy>(window_.get(), &QDialog::finished);
  Show(dst);
  QVERIFY(Drop(Find<QLineEdit>("TxtPath"), Files({Q(temp_->path() / "Share")})));
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->armed = true;
  }
  // Should the window not come back by itself, the share answers after a while, so that
  // the test fails rather than hangs.
  std::atomic<bool> back{false};
  std::thread watchdog([gate, &back] {
    for (int i = 0; i < 100 && !back; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
    gate->cv.notify_all();
  });
  QTest::mouseClick(Find<QWidget>("CmdMake2"), Qt::LeftButton);
  auto* progress = window_->findChild<QDialog*>(QStringLiteral("FrmProgress"));
  QVERIFY(progress != nullptr);
  QTRY_VERIFY(progress->isVisible());

  QString said;
  WhenModal(QStringLiteral("message"), [&](QWidget* box) {
    said = static_cast<QMessageBox*>(box)->text();
    static_cast<QMessageBox*>(box)->accept();
  });
  const auto closed = std::chrono::steady_clock::now();
  window_->close();
  QTRY_COMPARE_WITH_TIMEOUT(finished_->count(), 1, 10000);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - closed);
  back = true;
  watchdog.join();
  QVERIFY2(took < std::chrono::milliseconds(2500),
           ("came back " + std::to_string(took.count()) + " ms after the close box").c_str());
  QVERIFY2(said.contains(Q(temp_->path() / "Share")), said.toStdString().c_str());
  QVERIFY(temp_->Tree(dst).empty());
}

}  // namespace delver::qt

QTEST_MAIN(delver::qt::MainWindowTest)
#include "main_window_test.moc"
