// The progress window of a long make command in Qt Widgets, owned by the main window:
// the counts, the folder the work is at, and a stop button. It holds no behaviour: its
// stop button, Esc and its close box all call `on_stop`.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "ui/placement.h"

class QLabel;
class QPushButton;

namespace delver::qt {

class ProgressWindow final : public QDialog {
 public:
  ProgressWindow(QWidget* owner, ui::Screen& screen, std::function<void()> on_stop);

  void Set(const std::string& counts, const std::string& current, bool can_stop);

 protected:
  // Esc and the close box: a stop, never a close; the work's end closes the window.
  void reject() override;

 private:
  int Px(double twips) const;
  int Py(double twips) const;

  ui::Screen& screen_;
  std::function<void()> on_stop_;
  QLabel* counts_ = nullptr;
  QLabel* current_ = nullptr;
  QPushButton* stop_ = nullptr;
};

}  // namespace delver::qt
