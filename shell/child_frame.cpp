/*
 * Hosts one view as an MDI child window and puts a confirmation question in front of its closing.
 */
#include "shell/child_frame.h"

#include <QCloseEvent>

#include "app/app_globals.h"
#include "res/texts.h"
#include "ui/message_box.h"

CChildFrame::CChildFrame(QWidget* view, bool recordDocument, QWidget* parent)
    : QMdiSubWindow(parent), m_recordDocument(recordDocument) {
  setAttribute(Qt::WA_DeleteOnClose);
  if (view) setWidget(view);
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  // The flag is good for one close only; clearing it first makes the next window ask again.
  if (g_skipClosePrompt) {
    g_skipClosePrompt = 0;
    QMdiSubWindow::closeEvent(event);
    return;
  }
  if (ShowMessage(this, txt::kCloseQuestion, txt::kCloseCaption, QMessageBox::Warning,
                  QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
    event->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(event);
}
