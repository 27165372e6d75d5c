#pragma once
// A child window of the main frame. It hosts one view widget (a record
// view, the real-time view, ...) and asks before it closes.
#include <QMdiSubWindow>

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT

 public:
  // `recordDocument`: the view shows a record document (menu 129 while it is
  // active); false for the real-time view.
  CChildFrame(QWidget* view, bool recordDocument, QWidget* parent = nullptr);

  QWidget* View() const { return widget(); }
  bool IsRecordDocument() const { return m_recordDocument; }

 protected:
  // Closes at once when g_skipClosePrompt is set (and clears it); otherwise
  // asks "请确认数据已保存，继续关闭吗？" and closes only on OK.
  void closeEvent(QCloseEvent* event) override;

 private:
  bool m_recordDocument;
};
