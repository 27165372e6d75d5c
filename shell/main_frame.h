#pragma once
// The main window: menus 128/129, toolbar 128, status bar, the information
// bar on the left, the MDI client with the record and real-time windows, the
// connection timers and the automatic search, and the instrument commands
// that need no dialog of their own.
#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/discovery.h"
#include "link/frame.h"
#include "link/info_tree.h"
#include "link/status.h"
#include "platform/serial_port.h"
#include "records/document.h"
#include "shell/port_watch.h"
#include "ui/port_lease.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class CChildFrame;
class CInfoBar;
class ChelloDlg;

class CMainFrame : public QMainWindow, public PortHost {
  Q_OBJECT

 public:
  // `startupConnection` false leaves timers 1 and 2 unset (tests of the
  // frame that want no search running).
  explicit CMainFrame(bool startupConnection = true, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The command with this id (menus, toolbar and accelerators share it).
  QAction* Action(int id) const;
  // Applies the enabling rules to every command; also runs on a short timer,
  // the way the framework updates commands when idle.
  void UpdateCommandUI();

  // ---- documents and views -------------------------------------------------
  // Puts `view` into a new child window. `recordDocument` selects menu 129
  // while it is active (a real-time view passes false). `normalSize`, when
  // given, is the window's size when not maximised; it is set before the
  // window is shown, since the window area maximises a new window at once
  // while the active one is maximised.
  CChildFrame* AddChildView(QWidget* view, const QString& title, bool recordDocument,
                            QSize normalSize = QSize());
  QMdiArea* MdiArea() const { return m_mdiArea; }
  CChildFrame* ActiveChild() const;
  // Opens a record file (command line, drag and drop, recent-file list).
  // Returns false when it was not opened; the reason has been shown.
  bool OpenRecordFile(const QString& path);
  // A new record document from m_instrumentInfo and historyBuffer (after a
  // download or the Open command), shown in its own child window.
  CChildFrame* NewRecordDocument();
  // The same, after a download (kept in the record archive first) or after
  // the Open command read `path` (kept as an opened file).
  enum class NewDocumentKept { No, Download, File };
  CChildFrame* NewRecordDocument(NewDocumentKept keep, const std::string& path);
  // A recording from the record archive in a record window.
  void OpenArchived(std::unique_ptr<CTalvoDoc> doc, const QString& title);
  // The recent-file list of 4 (kept in the application's settings).
  void AddToRecentFileList(const QString& path);
  QStringList RecentFiles() const;

  // ---- information bar -----------------------------------------------------
  // Rebuilds the tree from `info`. GUI thread only; decodes on other threads
  // reach it through g_statusChanged, queued.
  void RebuildInfoTree(const InstrumentInfo& info);
  // Shows an item list as it is (a record view shows its document's items),
  // under the real-time alarms while there are any.
  void ShowInfoItems(const std::vector<InfoItem>& items);
  // The channels in alarm in the real-time view (UTF-8 lines; none: the
  // item goes).
  void SetRealtimeAlarms(const std::vector<std::string>& lines);
  CInfoBar* InfoBar() const { return m_infoBar; }

  // ---- the automatic search ------------------------------------------------
  // Only one exchange with the instrument may run at a time. The main frame
  // is the one place that hands out the port (PortHost, ui/port_lease.h):
  // a command or dialog that talks to the instrument holds a PortLease; the
  // first lease stops a running search (waiting for its current attempt),
  // and no search starts while any lease is held. When a lease interrupted
  // the search and its holder never reached the instrument, the search is
  // started again a second after the last lease ends, so an instrument
  // switched on later is still found.
  void AcquirePort() override;
  void ReleasePort(bool reached) override;
  // The channel the search and every command of the desktop program talk
  // on (a real-time window keeps its own).
  SerialChannel& Channel() override { return m_serial; }
  int PortHolders() const { return m_portHolders; }
  bool SearchRunning() const { return m_searchRunning; }
  // Stops a running search and waits for its thread. True when one ran.
  bool StopSearch();
  // What the search is trying now and what its last round met (the
  // connecting dialog shows it).
  const SearchProgress& Progress() const { return m_searchProgress; }

  // ---- state owned by the main frame ---------------------------------------
  InstrumentInfo m_instrumentInfo;
  uint8_t m_statusReply[STATUS_REPLY_SIZE] = {};
  HistoryBuffer historyBuffer;
  int m_connected = 0;    // 1 after the automatic search found the instrument
  int m_searchTimer = 0;  // timer 1's id while it is set, else 0
  int m_isAdmin = 0;      // login level
  int m_isLoggedIn = 0;
  int m_infoBarShown = 1;
  CChildFrame* m_pRealtimeFrame = nullptr;  // the open real-time window, if any
  int m_stopRealtime = 0;                   // stop request for the real-time view

 public slots:
  // ---- commands ---------------------------------------------------------------
  void OnConnect();          // 32774
  void OnStopRecord();       // 32776
  void OnRestart();          // 32772
  void OnLogin();            // 32801
  void OnTimeoutSettings();  // 32802
  void OnCredentialSettings();  // 32861: both roles' credentials (administrator only)
  void OnArchive();          // 32850 "记录库..."
  void OnAudit();            // 32851 "审计记录..."
  void OnInfoBar();          // 32771
  void OnHideInfoBar();      // button 1002 "<<"
  void OnAbout();            // 57664
  void OnHelp();             // 57670

  // ---- commands whose work lives in the record, view and real-time code ----
  // Each shows a short "not available yet" message until that code is wired
  // in here.
  void OnFileOpen();          // 57601
  void OnFileSave();          // 57603
  void OnFileSaveAs();        // 57604
  void OnPrint();             // 32783 and 57607
  void OnDownload();          // 32779
  void OnCsvToPellix();       // 32797
  void OnRealtime();          // 32778
  void OnStopRealtime();      // 32788
  void OnRealtimeSettings();  // 32785
  void OnSetParameters();     // 32781
  void OnAlarmSettings();     // 32790
  void OnPhoneSettings();     // 32792

  // ---- device changes (the port table is compared once a second) -----------
  void OnDeviceArrival();
  void OnDeviceRemoval();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  void CreateInfoBar();
  QAction* MakeAction(int id, const char* text, void (CMainFrame::*slot)());
  void ShowMenu(bool recordMenu);
  void UpdateRecentFileMenu();
  void OnSubWindowActivated(QMdiSubWindow* window);
  void UpdateFrameTitle();  // the application title and the active window's
  void ArrangeIcons();
  void NotAvailableYet();
  CChildFrame* ShowRecordView(QWidget* view, const QString& title);
  void ApplyKept(CTalvoDoc& doc, const struct KeptRecording& kept, const char* source);
  void KeepOpenedFile(CTalvoDoc& doc, const std::string& path);
  void FillViewHost();

  void OnTimer1();
  void OnTimer2();
  void OnTimer3();
  void SetSearchTimer();
  void StartSearch();
  void OnSearchFound(unsigned generation);
  void WatchPorts();
  void UpdateIndicators();
  void UpdateBackground();

  QMdiArea* m_mdiArea = nullptr;
  QToolBar* m_toolBar = nullptr;
  CInfoBar* m_infoBar = nullptr;
  QLabel* m_indicators[3] = {};
  std::vector<QIcon> m_toolbarImages;
  std::vector<QIcon> m_treeImages;

  std::map<int, QAction*> m_actions;     // primary action of each command id
  std::vector<QAction*> m_extraActions;  // second faces of a command (same id)
  std::vector<QMenu*> m_menu128;
  std::vector<QMenu*> m_menu129;
  QMenu* m_fileMenu128 = nullptr;
  QMenu* m_fileMenu129 = nullptr;
  QAction* m_recentActions[4] = {};
  QAction* m_recentSeparators[2] = {};
  bool m_recordMenuShown = false;
  bool m_destroying = false;

  QTimer m_timer1;  // starts the search
  QTimer m_timer2;  // shows the connecting dialog
  QTimer m_timer3;  // announces the connection
  QTimer m_uiTimer;
  CPortWatch m_portWatch;  // says when to compare the port list again
  std::vector<std::pair<int, std::string>> m_knownPorts;
  std::vector<InfoItem> m_infoItems;            // what the information bar shows
  std::vector<std::string> m_realtimeAlarms;    // shown above them
  bool m_removalNoticePending = false;  // "设备已断开！" queued or on screen
  int m_removals = 0;                   // device removals told so far
  ChelloDlg* m_helloDlg = nullptr;

  struct SearchResult;
  std::unique_ptr<SearchResult> m_searchResult;
  // The search's and the commands' channel; declared before the search
  // thread, which uses it, so it outlives the thread.
  CSerialPort m_serial;
  std::thread m_searchThread;
  std::atomic<bool> m_searchStop{false};
  SearchProgress m_searchProgress;
  bool m_searchRunning = false;
  unsigned m_searchGeneration = 0;
  int m_portBeforeSearch = 1;
  bool m_searchStopping = false;    // a stop is waiting for the search thread
  int m_untitledCount = 0;          // numbers the titles of new record documents
  int m_portHolders = 0;            // leases held (PortLease)
  bool m_leaseInterrupted = false;  // the first lease stopped a search
  bool m_leaseReached = false;      // some holder reached the instrument
};

// The one main frame of the program (null before it is created and after it
// is gone); dialogs of other subsystems reach the instrument record through
// it.
CMainFrame* MainFrame();
