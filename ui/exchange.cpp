#include "ui/exchange.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <exception>
#include <set>
#include <thread>

#include "res/texts.h"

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

// The note of a wait. It cannot be closed: Escape and the window's close
// box do what its 取消 button does (when it has one), nothing otherwise.
class Note : public QDialog {
 public:
  Note(QWidget* parent, const QString& text, std::atomic<bool>* stop)
      : QDialog(parent ? parent->window() : nullptr,
                Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
        m_stop(stop) {
    setObjectName(QStringLiteral("exchangeNote"));
    setWindowTitle(QApplication::applicationDisplayName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("exchangeNoteText"));
    layout->addWidget(m_label);
    if (!stop) return;
    m_cancel = new QPushButton(QString::fromUtf8(txt::kCancelButton), this);
    m_cancel->setObjectName(QStringLiteral("exchangeNoteCancel"));
    // Only a deliberate click or Space on it stops: an Enter meant for the
    // window behind must not.
    m_cancel->setAutoDefault(false);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, [this] { Cancel(); });
  }

  void Cancel() {
    if (!m_stop || m_stop->exchange(true)) return;
    m_label->setText(QString::fromUtf8(txt::kCancelling));
    m_cancel->setEnabled(false);
  }

 protected:
  void reject() override { Cancel(); }
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    Cancel();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Enter would press a default button; there is none to press.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(event);
  }

 private:
  std::atomic<bool>* m_stop;
  QLabel* m_label = nullptr;
  QPushButton* m_cancel = nullptr;
};

// The wait itself; `stop` is null for work that cannot be stopped.
void Wait(QWidget* parent, const QString& waitingFor, std::atomic<bool>* stop,
          const std::function<void()>& work) {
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

  Note* note = nullptr;
  QTimer noteTimer;
  noteTimer.setSingleShot(true);
  QObject::connect(&noteTimer, &QTimer::timeout, [&] {
    note = new Note(parent, waitingFor, stop);
    // A note with a 取消 button takes its clicks; any other swallows input.
    if (!stop) veil.Block(note);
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

}  // namespace

void RunExchange(QWidget* parent, const QString& waitingFor, const std::function<void()>& work) {
  Wait(parent, waitingFor, nullptr, work);
}

bool RunExchange(QWidget* parent, const QString& waitingFor,
                 const std::function<void(const std::atomic<bool>* stop)>& work) {
  std::atomic<bool> stop{false};
  Wait(parent, waitingFor, &stop, [&] { work(&stop); });
  return stop.load();
}
