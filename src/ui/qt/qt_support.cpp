#include "ui/qt/qt_support.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

#include "ui/layout.h"
#include "ui/qt/icons/main_icon.xpm"
#include "ui/qt/icons/picker_icon.xpm"

namespace delver::qt {

QString ToQt(PathView path) {
#ifdef _WIN32
  return QString::fromWCharArray(path.data(), static_cast<qsizetype>(path.size()));
#else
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

PathText FromLocalFile(const QString& file) { return FromQt(QDir::toNativeSeparators(file)); }

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::vector<PathText> DroppedNames(const QMimeData* data) {
  std::vector<PathText> names;
  if (data == nullptr || !data->hasUrls()) return names;
  for (const QUrl& url : data->urls()) {
    names.push_back(url.isLocalFile() ? FromLocalFile(url.toLocalFile()) : PathText());
  }
  return names;
}

namespace {

float TwipsPerPixel(bool horizontal) {
  const QScreen* screen = QGuiApplication::primaryScreen();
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
  return true;
}

float QtScreen::TwipsPerPixelX() { return TwipsPerPixel(true); }
float QtScreen::TwipsPerPixelY() { return TwipsPerPixel(false); }
float QtScreen::WidthTwips() {
  return static_cast<float>(PrimarySize().width()) * TwipsPerPixelX();
}
float QtScreen::HeightTwips() {
  return static_cast<float>(PrimarySize().height()) * TwipsPerPixelY();
}

QFont PGothic(double points) {
  static const QString kFamily = FromUtf8(ui::kGothicFace);
  static const bool substituted = [] {
    QFont::insertSubstitutions(
        kFamily, {QStringLiteral("MS PGothic"), QStringLiteral("Noto Sans CJK JP"),
                  QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"),
                  QStringLiteral("Hiragino Kaku Gothic ProN"), QStringLiteral("Yu Gothic UI")});
    return true;
  }();
  (void)substituted;
  QFont font(kFamily);
  font.setPointSizeF(points);
  font.setWeight(QFont::Normal);
  return font;
}

void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& title) {
  QString shown = FromUtf8(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::NoIcon, FromUtf8(title), shown, QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("message"));
  box.exec();
}

void MakeTopmost(QWidget* window) {
  // Changing the flags of a shown window hides it.
  const bool shown = window->isVisible();
  window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (shown) window->show();
}

// Made afresh each time: a pixmap must not outlive the application object.
QIcon MainIcon() { return QIcon(QPixmap(kMainIconXpm)); }
QIcon PickerIcon() { return QIcon(QPixmap(kPickerIconXpm)); }

}  // namespace delver::qt
