// What both Qt windows share: text conversions at the toolkit's edge, the screen as the
// window logic sees it, twips to pixels, the Japanese font, and the two icons.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "paths/path_text.h"
#include "ui/placement.h"

class QFont;
class QIcon;
class QMimeData;
class QWidget;

namespace delver::qt {

// Path texts keep the platform's own code units; Qt holds UTF-16.
QString ToQt(PathView path);
PathText FromQt(const QString& text);
// A local file name from a URL, with the platform's own separators.
PathText FromLocalFile(const QString& file);
QString FromUtf8(const std::string& text);

// The dropped names, in order: a non-local URL gives an empty name.
std::vector<PathText> DroppedNames(const QMimeData* data);

// The pointer and the primary screen, in Qt's device-independent pixels; twips per
// pixel from the screen's logical dots per inch, as the platform scales fonts by it.
class QtScreen final : public ui::Screen {
 public:
  bool QueryPointer(CursorPoint& point) override;
  float TwipsPerPixelX() override;
  float TwipsPerPixelY() override;
  float WidthTwips() override;
  float HeightTwips() override;
  ui::TwipRect AvailableArea(const ui::TwipRect& window) override;
};

// Japanese Gothic faces of the desktops, most likely first: the ones Debian's Japanese
// desktop and the package's font dependency install, then those of other systems.
QStringList JapaneseFamilies();
// `font` with the Japanese faces after its own: Latin text keeps the desktop's face, and
// kana and kanji come from a Japanese face, not from whatever face the system would pick
// for them (a Chinese one draws some kanji otherwise, or none is found at all).
QFont WithJapaneseFamilies(const QFont& font);

// The design's Gothic face (ui::kGothicFace) at `points`, normal weight; where it is
// missing the system picks a Japanese Gothic face in its place.
QFont PGothic(double points);

// A modal message box owned by `owner`, with an OK button only and no icon, named
// "message". Texts are UTF-8; a line break may be CR LF.
void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& title);

#if !defined(_WIN32) && !defined(__APPLE__)
// Opens `file` with the desktop's viewer (xdg-open) without waiting for it; false when
// xdg-open cannot be started. When it ends with a failure (nothing on the desktop
// opens the file), `on_failure` is called, on a thread of its own.
bool StartViewer(const PathText& file, std::function<void()> on_failure);
#endif

// Keeps a window above every window that is not topmost; a shown window stays shown.
void MakeTopmost(QWidget* window);

QIcon MainIcon();
QIcon PickerIcon();

// A window's place as the window logic gave it, given again once the window manager has
// framed the window: until then its place was that of the client area (the frame then
// reached above it) and its outer size a guess, so the place is given again and kept
// whole on the screen by the real size. Once framed, the place is the user's: a later
// change of frame (maximizing, another theme) does not move it back.
class FramedPlace {
 public:
  // The outer frame's place just given, in twips.
  void Given(std::int32_t left, std::int32_t top) { placed_ = QPoint(left, top); }
  // Called whenever the frame may have changed.
  void Settle(QWidget& widget, ui::Screen& screen, ui::PlacedWindow& window);

 private:
  std::optional<QPoint> placed_;
  bool framed_ = false;                 // a window manager's frame has been seen
  std::optional<QSize> settled_frame_;  // the frame the place was last given again for
};

}  // namespace delver::qt
