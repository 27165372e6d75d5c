#include "ui/exchange.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <exception>
#include <set>
#include <thread>

namespace {

// Swallows user input to the windows that were open when a wait began.
// Windows opened during the wait (a message box from a timer) stay usable.
class InputVeil : public QObject {
 public:
  InputVeil() {
    for (QWidget* w : QApplication::topLevelWidgets()) Block(w);
    qApp->installEventFilter(this);
  }
  ~InputVeil() override { qApp->removeEventFilter(this); }

  void Block(QWidget* window) {
    m_blocked.insert(window);
    // A window deleted during the wait frees its address for a new one.
    connect(window, &QObject::destroyed, this, [this, window] { m_blocked.erase(window); });
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return IsBlocked(receiver);
      case QEvent::Close:
        return event->spontaneous() && IsBlocked(receiver);
      case QEvent::Shortcut:
        // Delivered to actions, not widgets: allowed only while a window
        // opened during the wait is the active one.
        if (!receiver->isWidgetType()) return IsBlockedWindow(QApplication::activeWindow());
        return IsBlocked(receiver);
      default:
        return false;
    }
  }

 private:
  bool IsBlocked(QObject* receiver) const {
    if (!receiver->isWidgetType()) return false;
    return IsBlockedWindow(static_cast<QWidget*>(receiver)->window());
  }
  bool IsBlockedWindow(QWidget* window) const {
    return window == nullptr || m_blocked.count(window) != 0;
  }

  std::set<QWidget*> m_blocked;
};

QDialog* MakeNote(QWidget* parent, const QString& text) {
  auto* note = new QDialog(parent ? parent->window() : nullptr,
                           Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  note->setObjectName(QStringLiteral("exchangeNote"));
  note->setWindowTitle(QApplication::applicationDisplayName());
  auto* layout = new QVBoxLayout(note);
  layout->setContentsMargins(24, 18, 24, 18);
  auto* label = new QLabel(text, note);
  label->setObjectName(QStringLiteral("exchangeNoteText"));
  layout->addWidget(label);
  return note;
}

}  // namespace

void RunExchange(QWidget* parent, const QString& waitingFor, const std::function<void()>& work) {
  InputVeil veil;
  QApplication::setOverrideCursor(Qt::WaitCursor);

  QEventLoop loop;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued to the loop's thread: runs once the loop processes events, even
    // when the work ended before the loop started.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });

  QDialog* note = nullptr;
  QTimer noteTimer;
  noteTimer.setSingleShot(true);
  QObject::connect(&noteTimer, &QTimer::timeout, [&] {
    note = MakeNote(parent, waitingFor);
    veil.Block(note);
    note->show();
  });
  noteTimer.start(g_exchangeNoteDelayMs);

  loop.exec();
  worker.join();
  noteTimer.stop();
  delete note;
  QApplication::restoreOverrideCursor();
  if (failure) std::rethrow_exception(failure);
}
