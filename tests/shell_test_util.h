#pragma once
// Helpers for the widget tests of the desktop program: record every message
// box and answer it, and act on a modal dialog once it is shown.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <vector>

#include "ui/message_box.h"

struct SeenMessage {
  QString text;
  QString caption;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton;
};

// Installs itself as g_messageHook for its lifetime. Answers OK unless told
// otherwise with Answer().
class MessageRecorder {
 public:
  MessageRecorder() {
    g_messageHook = [this](const MessageRequest& r) {
      m_seen.push_back({r.text, r.caption, r.icon, r.buttons, r.defaultButton});
      if (m_answers.empty()) return QMessageBox::Ok;
      QMessageBox::StandardButton b = m_answers.front();
      m_answers.pop_front();
      return b;
    };
  }
  ~MessageRecorder() { g_messageHook = nullptr; }

  void Answer(QMessageBox::StandardButton b) { m_answers.push_back(b); }
  const std::vector<SeenMessage>& Seen() const { return m_seen; }
  QStringList Texts() const {
    QStringList t;
    for (const SeenMessage& m : m_seen) t << m.text;
    return t;
  }
  bool Saw(const char* utf8) const { return Texts().contains(QString::fromUtf8(utf8)); }
  const SeenMessage* Find(const char* utf8) const {
    for (const SeenMessage& m : m_seen)
      if (m.text == QString::fromUtf8(utf8)) return &m;
    return nullptr;
  }
  void Clear() { m_seen.clear(); }

 private:
  std::vector<SeenMessage> m_seen;
  std::deque<QMessageBox::StandardButton> m_answers;
};

// The offscreen platform warns about every window it cannot size from hints;
// that says nothing about the program, so it is left out of the test log.
inline void QuietOffscreenWarnings() {
  static QtMessageHandler previous = nullptr;
  previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QLatin1String("propagateSizeHints"))) return;
        if (previous) previous(type, context, message);
      });
}

// The visible window whose objectName is `id` (a dialog template id), or
// null.
inline QWidget* VisibleWindow(const QString& id) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == id) return w;
  return nullptr;
}

// Runs `act` on the dialog with template id `id` as soon as it is shown
// (from inside its exec()). Gives up after `timeoutMs`.
inline void OnDialog(int id, std::function<void(QWidget*)> act, int timeoutMs = 5000) {
  auto* timer = new QTimer;
  auto remaining = std::make_shared<int>(timeoutMs / 10);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, id, act, remaining] {
    if (QWidget* w = VisibleWindow(QString::number(id))) {
      timer->stop();
      timer->deleteLater();
      act(w);
      return;
    }
    if (--*remaining <= 0) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}
