#pragma once
// The one way the desktop program shows a message box. Every message, error
// and question of the program goes through ShowMessage, so tests can watch
// and answer them by replacing g_messageHook.
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

struct MessageRequest {
  QWidget* parent = nullptr;
  QString text;
  QString caption;  // never empty: the application title when none was given
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  // The button Enter presses. Every question of the program with a Cancel
  // confirms a step that clears or drops data (the restart, new recording
  // parameters, closing a window unsaved), so Cancel is the default there:
  // Enter pressed twice must not clear the instrument.
  QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
};

// Replaced by tests: receives every message and returns the button "pressed".
// Empty (the default): a real modal QMessageBox.
using MessageHook = std::function<QMessageBox::StandardButton(const MessageRequest&)>;
extern MessageHook g_messageHook;

// Shows `text` (UTF-8 when given as char*) with an OK button unless other
// buttons are asked for. An empty caption shows the application title
// "PELLIX". Returns the button that closed the box.
QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& text,
                                        const QString& caption = QString(),
                                        QMessageBox::Icon icon = QMessageBox::NoIcon,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton ShowMessage(QWidget* parent, const char* text,
                                        const char* caption = nullptr,
                                        QMessageBox::Icon icon = QMessageBox::NoIcon,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
