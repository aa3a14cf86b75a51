/*
 * Builds the progress dialog from the shared window design and refreshes its texts through Set
 * while the work runs. Each control is placed at its design position in twips, turned into pixels
 * for the current screen. The window stops nothing itself: the stop button and reject both call
 * the one callback given by the owner.
 */
#include "ui/qt/progress_window.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "ui/layout.h"
#include "ui/qt/qt_support.h"

namespace delver::qt {

ProgressWindow::ProgressWindow(QWidget* owner, ui::Screen& screen, std::function<void()> on_stop)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      screen_(screen),
      on_stop_(std::move(on_stop)) {
  const ui::WindowSpec& design = ui::kProgressWindow;
  setObjectName(QStringLiteral("FrmProgress"));
  setWindowTitle(FromUtf8(design.caption));
  setWindowIcon(MainIcon());
  setFont(WithJapaneseFamilies(font()));
  setModal(false);
  // Any control that is not a button becomes a plain-text label. The counts label is recognised by
  // comparing addresses with the table row, so only that exact row is counted; every other label
  // is taken as the current folder.
  for (const ui::ControlPlace& place : design.controls) {
    QWidget* control = nullptr;
    if (place.kind == ui::ControlKind::kButton) {
      control = stop_ = new QPushButton(FromUtf8(place.caption), this);
    } else {
      auto* label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      control = label;
      if (&place == &ui::Place(ui::ProgressControl::kLblCounts)) {
        counts_ = label;
      } else {
        current_ = label;
      }
    }
    control->setObjectName(QLatin1String(place.name));
    // Positions are absolute pixels with no layout, so the geometry follows the screen's twips per
    // pixel at the time the window is built.
    control->setGeometry(Px(place.left), Py(place.top), Px(place.width), Py(place.height));
    if (place.gothic) control->setFont(PGothic(design.gothic_points));
  }
  // Enter presses the stop button, since it is the dialog's default.
  stop_->setDefault(true);
  connect(stop_, &QPushButton::clicked, this, [this] { on_stop_(); });
  // A fixed client size: the labels' absolute places would not follow a resize.
  setFixedSize(Px(design.client_width), Py(design.client_height));
}

int ProgressWindow::Px(double twips) const {
  return ui::TwipsToPixels(twips, screen_.TwipsPerPixelX());
}
int ProgressWindow::Py(double twips) const {
  return ui::TwipsToPixels(twips, screen_.TwipsPerPixelY());
}

void ProgressWindow::Set(const std::string& counts, const std::string& current, bool can_stop) {
  counts_->setText(FromUtf8(counts));
  // A deep path keeps its beginning and its end.
  const QString whole = FromUtf8(current);
  // The elision uses the label's width as it is now, which the constructor has already fixed.
  current_->setText(
      QFontMetrics(current_->font()).elidedText(whole, Qt::ElideMiddle, current_->width()));
  // The tooltip shows the whole text that the elided label may hide.
  current_->setToolTip(whole);
  stop_->setEnabled(can_stop);
}

void ProgressWindow::reject() { on_stop_(); }

}  // namespace delver::qt
