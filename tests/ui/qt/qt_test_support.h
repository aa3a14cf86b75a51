// Test support for the Qt windows: acting on a modal window from inside its own event
// loop, and drops delivered the way the platform delivers them, through the window.
#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace delver::qt::testing {

// Once a visible modal window named `name` is active, runs `act` on it. Whatever `act`
// leaves open is then closed, so that a failed check cannot hang the test. The watch
// can be called off (Forget) where the window must not come at all.
inline QPointer<QTimer> WhenModal(const QString& name, std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  // Given up after five seconds, so that a modal window that never came cannot be
  // mistaken for one of a later test.
  auto ticks = std::make_shared<int>(500);
  QObject::connect(timer, &QTimer::timeout, [timer, name, act, ticks] {
    if (--*ticks < 0) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal->objectName() != name) return;
    timer->stop();
    timer->deleteLater();
    QPointer<QWidget> guard(modal);
    act(modal);
    if (guard && guard->isVisible()) guard->close();
  });
  timer->start();
  return timer;
}

// Calls off a watch of WhenModal that has not run, so that it cannot act on a window of
// a later test.
inline void Forget(const QPointer<QTimer>& watch) {
  if (watch) {
    watch->stop();
    watch->deleteLater();
  }
}

// Drags `data` over `target` and drops it there: enter, move and drop are sent to the
// top-level window at the target's position, which hands them to the widget that
// takes drops there, as a real drop from the desktop is handed on.
inline bool Drop(QWidget* target, std::unique_ptr<QMimeData> data, QPoint at = QPoint(-1, -1)) {
  QWidget* window = target->window();
  QWindow* handle = window->windowHandle();
  if (handle == nullptr) return false;
  if (at.x() < 0) at = target->rect().center();
  const QPoint pos = target->mapTo(window, at);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(pos, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &enter);
  QDragMoveEvent move(pos, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &move);
  QDropEvent drop(QPointF(pos), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &drop);
  return drop.isAccepted();
}

inline std::unique_ptr<QMimeData> Files(const QStringList& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  data->setUrls(urls);
  return data;
}

inline std::unique_ptr<QMimeData> Text(const QString& text) {
  auto data = std::make_unique<QMimeData>();
  data->setText(text);
  return data;
}

}  // namespace delver::qt::testing
