#pragma once
// CProcessDlg (dialog 145): the history download's progress. Once shown it
// runs DownloadHistory on a worker thread; the worker reaches the widgets
// only through queued calls. OK stays disabled, Cancel hidden and Escape
// ignored until the worker has ended, so the dialog never ends while the
// worker still writes the instrument record and the history buffer.
#include <QDialog>
#include <QTimer>
#include <atomic>
#include <thread>

#include "link/status.h"
#include "records/document.h"
#include "records/download.h"

class QProgressBar;
class QPushButton;

inline constexpr int IDD_PROCESS = 145;
inline constexpr int IDC_BLOCKS = 1039;           // blocks done, 0..blockCount
inline constexpr int IDC_BLOCK_ANIMATION = 1057;  // 1..100 for each block

class CProcessDlg : public QDialog {
  Q_OBJECT

 public:
  // `info` and `history` belong to the caller; they must not be read until
  // the dialog has ended. `port` is where the download talks (the caller's
  // lease).
  CProcessDlg(PortTarget port, InstrumentInfo& info, HistoryBuffer& history,
              QWidget* parent = nullptr);
  ~CProcessDlg() override;

  // Valid after the dialog has ended.
  DownloadResult m_result = DownloadResult::InfoFailed;
  DownloadStats m_stats;
  int m_succeeded = 0;

  bool Running() const { return m_running; }

 public slots:
  void reject() override;  // Escape: ignored while the transfer runs

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class Observer;
  void StartWorker();
  void OnBlockCount(int blockCount);
  void OnBlockDone(int blocksDone);
  void OnFinished();
  void OnOK();
  void StepAnimation();

  PortTarget m_port;
  InstrumentInfo& m_info;
  HistoryBuffer& m_history;
  std::thread m_worker;
  bool m_started = false;
  bool m_running = false;

  QProgressBar* m_animation = nullptr;
  QProgressBar* m_blocks = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QTimer m_animationTimer;
};
