/*
 * Helpers shared by the Qt windows. Path texts pass between the platform's code units and QString,
 * and dropped URLs become local names. QtScreen reports Qt's screens to the window logic in twips.
 * Fonts get Japanese fallback faces, and message boxes are widened to fit their title. On
 * Linux-like systems, files open through xdg-open, which is waited for on a detached thread.
 * FramedPlace gives a window its place again once the window manager's real frame is known.
 */
#include "ui/qt/qt_support.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QSpacerItem>
#include <QUrl>

#include <algorithm>

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

// posix_spawnp passes this process's own environment to xdg-open.
extern char** environ;
#endif

#include "ui/layout.h"
#include "ui/qt/icons/main_icon.xpm"
#include "ui/qt/icons/picker_icon.xpm"

namespace delver::qt {

QString ToQt(PathView path) {
#ifdef _WIN32
  return QString::fromWCharArray(path.data(), static_cast<qsizetype>(path.size()));
#else
  // encodeName in FromQt reverses this conversion, so a name passes through a QString and back
  // unchanged.
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
#endif
}

PathText FromQt(const QString& text) {
#ifdef _WIN32
  return text.toStdWString();
#else
  const QByteArray bytes = QFile::encodeName(text);
  return PathText(bytes.constData(), static_cast<size_t>(bytes.size()));
#endif
}

// On Windows, '/' from a URL's path becomes '\'.
PathText FromLocalFile(const QString& file) { return FromQt(QDir::toNativeSeparators(file)); }

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::vector<PathText> DroppedNames(const QMimeData* data) {
  std::vector<PathText> names;
  if (data == nullptr || !data->hasUrls()) return names;
  for (const QUrl& url : data->urls()) {
    // An empty name keeps each result at the same index as its URL.
    names.push_back(url.isLocalFile() ? FromLocalFile(url.toLocalFile()) : PathText());
  }
  return names;
}

namespace {

float TwipsPerPixel(bool horizontal) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen, a dpi of 0 is handed to ui::TwipsPerPixelAt.
  const double dpi = screen == nullptr ? 0.0
                     : horizontal      ? screen->logicalDotsPerInchX()
                                       : screen->logicalDotsPerInchY();
  return ui::TwipsPerPixelAt(dpi);
}

QSize PrimarySize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen == nullptr ? QSize(0, 0) : screen->size();
}

}  // namespace

bool QtScreen::QueryPointer(CursorPoint& point) {
  const QPoint at = QCursor::pos();
  point = {at.x(), at.y()};
  // Always succeeds: Qt always reports a pointer position.
  return true;
}

float QtScreen::TwipsPerPixelX() { return TwipsPerPixel(true); }
float QtScreen::TwipsPerPixelY() { return TwipsPerPixel(false); }
// For example, a 1920-pixel-wide screen at 15 twips per pixel gives 28800 twips.
float QtScreen::WidthTwips() {
  return static_cast<float>(PrimarySize().width()) * TwipsPerPixelX();
}
float QtScreen::HeightTwips() {
  return static_cast<float>(PrimarySize().height()) * TwipsPerPixelY();
}

ui::TwipRect QtScreen::AvailableArea(const ui::TwipRect& window) {
  const double tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
  // QRect's right and bottom edges are inclusive, hence the -1. For example, a right edge of 1500
  // twips at 15 twips per pixel is pixel 100, so the rect ends at 99.
  const QRect rect(QPoint(ui::TwipsToPixels(window.left, static_cast<float>(tx)),
                          ui::TwipsToPixels(window.top, static_cast<float>(ty))),
                   QPoint(ui::TwipsToPixels(window.right, static_cast<float>(tx)) - 1,
                          ui::TwipsToPixels(window.bottom, static_cast<float>(ty)) - 1));
  // The screen the window lies on the most; where it lies on none, the nearest.
  const QScreen* best = QGuiApplication::primaryScreen();
  // Starting at -1 means the first screen is always taken, even when the window overlaps none.
  long long best_overlap = -1, best_distance = -1;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect geometry = screen->geometry();
    const QRect common = geometry.intersected(rect);
    const long long overlap = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
    // The distance is measured from the window's top-left corner only; it is 0 when that corner
    // lies within the screen's span.
    const long long dx =
        std::max({0, geometry.left() - rect.left(), rect.left() - geometry.right()});
    const long long dy = std::max({0, geometry.top() - rect.top(), rect.top() - geometry.bottom()});
    const long long distance = dx * dx + dy * dy;
    // A larger overlap wins, and a tie in overlap keeps the earlier screen. Among screens with no
    // overlap, the nearest wins by squared distance.
    if (overlap > best_overlap || (overlap == 0 && best_overlap == 0 && distance < best_distance)) {
      best = screen;
      best_overlap = overlap;
      best_distance = distance;
    }
  }
  // This happens only when Qt lists no screen at all; the window's own rectangle is then returned.
  if (best == nullptr) return window;
  const QRect area = best->availableGeometry();
  // Back to twips with exclusive edges, so the pixel after right and bottom is counted.
  return {area.left() * tx, area.top() * ty, (area.right() + 1) * tx, (area.bottom() + 1) * ty};
}

QStringList JapaneseFamilies() {
  return {QStringLiteral("IPAPGothic"),         QStringLiteral("IPAGothic"),
          QStringLiteral("VL PGothic"),         QStringLiteral("VL Gothic"),
          QStringLiteral("Noto Sans CJK JP"),   QStringLiteral("TakaoPGothic"),
          QStringLiteral("Source Han Sans JP"), QStringLiteral("MS PGothic"),
          QStringLiteral("Yu Gothic UI"),       QStringLiteral("Hiragino Kaku Gothic ProN")};
}

QFont WithJapaneseFamilies(const QFont& font) {
  // families() can be empty when only a single family was set, so that family leads the list.
  QStringList families = font.families();
  if (families.isEmpty()) families << font.family();
  for (const QString& family : JapaneseFamilies()) {
    // The case-insensitive test keeps a face the font already lists from being added twice.
    if (!families.contains(family, Qt::CaseInsensitive)) families << family;
  }
  QFont with(font);
  with.setFamilies(families);
  return with;
}

QFont PGothic(double points) {
  static const QString kFamily = FromUtf8(ui::kGothicFace);
  // Runs once per process: the substitution is global to Qt and must not be registered again on
  // every call.
  static const bool substituted = [] {
    QFont::insertSubstitutions(kFamily, JapaneseFamilies());
    return true;
  }();
  (void)substituted;
  QFont font(kFamily);
  // The list is also set on the font itself, so the fallbacks apply even where substitution is not
  // consulted.
  font.setFamilies(QStringList{kFamily} + JapaneseFamilies());
  font.setPointSizeF(points);
  font.setWeight(QFont::Normal);
  return font;
}

void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& title) {
  QString shown = FromUtf8(text);
  // Qt breaks lines on LF alone, so each CR LF becomes a single break.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::NoIcon, FromUtf8(title), shown, QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("message"));
  box.setFont(WithJapaneseFamilies(box.font()));
  // Qt leaves the title 50 pixels beside it, less than a window manager's icon and
  // buttons take, so a short text ("exit") would hide the title: the box is made wide
  // enough for the title in a bold face and room for a frame's icon and three buttons.
  QFont bold = QApplication::font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  // For example, a title 200 pixels wide in a font with 16-pixel lines needs at least 200 + 128 =
  // 328 pixels.
  const int least = metrics.horizontalAdvance(box.windowTitle()) + 8 * metrics.height();
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    // A fixed-width spacer in a new last row, spanning every column, sets the box's least width.
    grid->addItem(new QSpacerItem(least, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  box.exec();
}

#if !defined(_WIN32) && !defined(__APPLE__)
bool StartViewer(const PathText& file, std::function<void()> on_failure) {
  char program[] = "xdg-open";
  PathText name = file;
  // argv needs non-const char pointers, hence the writable copies of the program and the file
  // name.
  char* argv[] = {program, name.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  // Where the desktop has no viewer of its own xdg-open runs the one it finds and ends
  // with it, so it is waited for apart, and outlives the window if it must.
  std::thread([pid, on_failure = std::move(on_failure)] {
    int status = 0;
    // Waits again when a signal interrupts the wait, until the child's status is known.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A non-zero exit, or an end by a signal, counts as a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) on_failure();
  }).detach();
  return true;
}
#endif

void MakeTopmost(QWidget* window) {
  // Changing the flags of a shown window hides it.
  const bool shown = window->isVisible();
  window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (shown) window->show();
}

// Made afresh each time: a pixmap must not outlive the application object.
QIcon MainIcon() { return QIcon(QPixmap(kMainIconXpm)); }
QIcon PickerIcon() { return QIcon(QPixmap(kPickerIconXpm)); }

void FramedPlace::Settle(QWidget& widget, ui::Screen& screen, ui::PlacedWindow& window) {
  // Does nothing before a place has been given, after a frame has been seen, or while the window
  // is maximized, minimized or full screen.
  if (!placed_ || framed_ || widget.windowState() != Qt::WindowNoState) return;
  // WA_Mapped is set once the window system has put the window on the screen; before that the
  // frame geometry is not real.
  if (!widget.isVisible() || !widget.testAttribute(Qt::WA_Mapped)) return;
  // The frame is the outer size minus the client size. For example, 810×630 outer and 800×600
  // client gives 10×30, which is not empty, so the window is framed. A window with no decorations
  // gives 0×0 and stays unframed.
  const QSize frame = widget.frameGeometry().size() - widget.size();
  // The same frame as last time means the place has already been given for it.
  if (settled_frame_ && *settled_frame_ == frame) return;
  settled_frame_ = frame;
  framed_ = !frame.isEmpty();
  // The place given earlier, in twips, is used again, now with the real outer size, so the window
  // is kept whole on the screen.
  ui::MoveWhole(screen, window, placed_->x(), placed_->y());
}

}  // namespace delver::qt
