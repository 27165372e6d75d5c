/*
 * Builds a MessageRequest from the arguments, then lets either the hook or a modal QMessageBox
 * answer it. The char* overload decodes its UTF-8 texts and forwards to the QString one, so both
 * take the same path.
 */
#include "ui/message_box.h"

#include <QAbstractButton>

#include "res/texts.h"

MessageHook g_messageHook;

QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& text,
                                        const QString& caption, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons) {
  MessageRequest request;
  request.parent = parent;
  request.text = text;
  request.caption = caption.isEmpty() ? QString::fromUtf8(txt::kAppTitle) : caption;
  request.icon = icon;
  request.buttons = buttons;
  request.defaultButton = (buttons & QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
  if (g_messageHook) return g_messageHook(request);

  QMessageBox box(icon, request.caption, text, buttons, parent);
  // A set such as Yes|No holds neither Cancel nor Ok, so defaultButton stays Ok but is not passed
  // on, and Qt chooses the default.
  if (buttons & request.defaultButton) box.setDefaultButton(request.defaultButton);
  if (buttons & QMessageBox::Cancel) box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  // Null when the box closed without a button recorded as clicked, so it is tested before
  // standardButton() looks it up.
  QAbstractButton* clicked = box.clickedButton();
  QMessageBox::StandardButton pressed =
      clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
  // Closed by the window manager: the same as the escape button.
  if (pressed == QMessageBox::NoButton)
    pressed = (buttons & QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
  return pressed;
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, const char* text, const char* caption,
                                        QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons) {
  return ShowMessage(parent, QString::fromUtf8(text),
                     caption ? QString::fromUtf8(caption) : QString(), icon, buttons);
}
