/*
 * Runs a history download on a worker thread while a modal-style dialog shows its progress. The
 * first show starts the worker; its block notices and its result come back as queued calls, so
 * widgets and state flags are touched on the dialog's thread alone. While m_running is set, each
 * way of closing is refused, because the worker writes through references into the caller's info
 * and history. The finishing call joins the worker, records the outcome and enables the OK button,
 * whose handler closes the port.
 */
#include "records_ui/process_dlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "records/record_texts.h"
#include "res/resource.h"
#include "ui/res_qt.h"

using namespace res;

// Told on the worker thread; hands everything to the dialog's thread.
class CProcessDlg::Observer : public DownloadObserver {
 public:
  explicit Observer(CProcessDlg* dlg) : m_dlg(dlg) {}
  void OnBlockCount(int blockCount) override {
    // Widgets may be used on the GUI thread only, so the count is copied into a queued call. With
    // the dialog as context, Qt drops calls still pending when it is destroyed.
    QMetaObject::invokeMethod(
        m_dlg, [d = m_dlg, blockCount] { d->OnBlockCount(blockCount); }, Qt::QueuedConnection);
  }
  void OnBlockDone(int blocksDone) override {
    QMetaObject::invokeMethod(
        m_dlg, [d = m_dlg, blocksDone] { d->OnBlockDone(blocksDone); }, Qt::QueuedConnection);
  }

 private:
  CProcessDlg* m_dlg;
};

CProcessDlg::CProcessDlg(PortTarget port, InstrumentInfo& info, HistoryBuffer& history,
                         QWidget* parent)
    : QDialog(parent), m_port(port), m_info(info), m_history(history) {
  setObjectName(QString::number(IDD_PROCESS));
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  QPalette pal = palette();
  pal.setBrush(QPalette::Window, ResPatternBrush(IDB_PATTERN));
  setPalette(pal);
  setAutoFillBackground(true);

  m_animation = new QProgressBar(this);
  SetControlId(m_animation, IDC_BLOCK_ANIMATION);
  m_animation->setRange(0, 100);
  m_animation->setValue(0);
  m_animation->setTextVisible(false);
  m_animation->setFixedSize(DluX(108), DluY(9));
  m_blocks = new QProgressBar(this);
  SetControlId(m_blocks, IDC_BLOCKS);
  m_blocks->setRange(0, 100);
  m_blocks->setValue(0);
  m_blocks->setFixedSize(DluX(108), DluY(14));

  m_ok = new QPushButton(QStringLiteral("确定"), this);
  SetControlId(m_ok, IDOK);
  m_ok->setEnabled(false);
  m_cancel = new QPushButton(QStringLiteral("取消"), this);
  SetControlId(m_cancel, IDCANCEL);
  m_cancel->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(DluX(12), DluY(11), DluX(12), DluY(8));
  layout->addWidget(m_animation);
  layout->addSpacing(DluY(15));
  layout->addWidget(m_blocks);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  layout->addLayout(buttons);
  connect(m_ok, &QPushButton::clicked, this, &CProcessDlg::OnOK);

  // From 1 to 100 at 5 ms a step, one sweep takes about half a second, whatever the block's real
  // duration.
  m_animationTimer.setInterval(5);
  connect(&m_animationTimer, &QTimer::timeout, this, &CProcessDlg::StepAnimation);
}

CProcessDlg::~CProcessDlg() {
  // Only reached early when the owner goes down mid-transfer; the worker
  // must not outlive what it writes into.
  if (m_worker.joinable()) m_worker.join();
}

void CProcessDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog hidden and shown again gets another show event; assigning to a std::thread that is
  // still joinable would end the program.
  if (!m_started) StartWorker();
}

void CProcessDlg::StartWorker() {
  m_started = true;
  m_running = true;
  setWindowTitle(U8(txt::kDownloadingCaption));
  m_worker = std::thread([this] {
    Observer observer(this);
    const DownloadResult result = DownloadHistory(m_port, m_info, m_history, m_stats, observer);
    // Posted after the last block notice, so OnFinished runs once those have been handled.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
          m_result = result;
          OnFinished();
        },
        Qt::QueuedConnection);
  });
}

void CProcessDlg::OnBlockCount(int blockCount) {
  // A count of 0 gives the range 0..0, which Qt draws as a busy indicator.
  m_blocks->setRange(0, std::max(blockCount, 0));
  m_blocks->setValue(0);
}

void CProcessDlg::OnBlockDone(int blocksDone) {
  // QProgressBar ignores values outside its range; clamped, 5 blocks done of 4 still shows 4.
  m_blocks->setValue(std::clamp(blocksDone, m_blocks->minimum(), m_blocks->maximum()));
  // The small bar runs from 1 to 100 once for every block.
  m_animation->setRange(0, 100);
  m_animation->setValue(1);
  m_animationTimer.start();
}

void CProcessDlg::StepAnimation() {
  if (m_animation->value() >= 100) {
    m_animationTimer.stop();
    return;
  }
  m_animation->setValue(m_animation->value() + 1);
}

void CProcessDlg::OnFinished() {
  // Posting this call was the worker's last act, so the join hardly waits.
  if (m_worker.joinable()) m_worker.join();
  m_running = false;
  m_succeeded = DownloadMakesDocument(m_result) ? 1 : 0;
  // A transfer that ended with records ends the same way whether or not a
  // warning follows (more records announced than a document holds, a block
  // too long for the buffer): the warning comes after the dialog.
  if (m_succeeded) {
    setWindowTitle(U8(txt::kDownloadedCaption));
    m_animationTimer.stop();
    m_animation->setValue(100);
  }
  // Enabled after a failure too, or the dialog could not be left.
  m_ok->setEnabled(true);
  m_ok->setDefault(true);
  m_ok->setFocus();
}

void CProcessDlg::OnOK() {
  if (m_running) return;
  if (m_port.channel.IsOpen()) m_port.channel.Close();
  // Accepts after a failed transfer as well; m_succeeded tells the outcome, not the dialog code.
  accept();
}

void CProcessDlg::reject() {
  if (m_running) return;
  OnOK();
}

void CProcessDlg::closeEvent(QCloseEvent* event) {
  if (m_running) {
    event->ignore();
    return;
  }
  // The base handler calls reject(), which leads to OnOK and so closes the port.
  QDialog::closeEvent(event);
}
