/*
 * Two windows over the program's archive: one lists recordings by recorder and opens, exports or
 * verifies them, the other lists the events of the audit trail. In both, Search turns the input
 * boxes into an ArchiveFilter, asks ProgramArchive() for the archive and fills the view again. The
 * recording list keeps each row's archive id in the tree item, and opening or exporting goes back
 * to the archive with that id for the bytes. At most one window of each kind is kept, and the two
 * entry points at the end make it or bring it forward.
 */
#include "archive_ui/archive_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "archive/program_archive.h"
#include "records/file_io.h"
#include "records/record_file.h"
#include "ui/exchange.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/part_commands.h"

namespace {

QString U(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QLineEdit* DateEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
  e->setMaximumWidth(150);
  return e;
}

// The end of both windows' search row: 从, 到 and the default button 查找.
QPushButton* AddDateRangeAndFind(QHBoxLayout* row, QWidget* parent, QLineEdit** from,
                                 QLineEdit** to) {
  // Both edits belong to `parent`; the caller gets plain pointers through `from` and `to` to read
  // the dates later.
  row->addWidget(new QLabel(QStringLiteral("从:"), parent));
  *from = DateEdit(parent);
  row->addWidget(*from);
  row->addWidget(new QLabel(QStringLiteral("到:"), parent));
  *to = DateEdit(parent);
  row->addWidget(*to);
  auto* find = new QPushButton(QStringLiteral("查找"), parent);
  // Enter in the dialog presses this button. The windows switch autoDefault off on their other
  // buttons so that the key stays with the search.
  find->setDefault(true);
  row->addWidget(find);
  return find;
}

// The order is that of the header labels set in the constructor. C_ID has to stay last, since the
// loop that resizes the columns ends with it.
enum Column { C_RECORDER, C_TITLE, C_FIRST, C_LAST, C_RECORDS, C_SOURCE, C_ID };
// Where a tree item keeps its recording's archive id, in column C_RECORDER. Recorder rows hold 0
// there, which the commands take as no recording.
constexpr int ID_ROLE = Qt::UserRole + 1;

// The windows delete themselves on closing, and a QPointer turns null at that moment, so the next
// call of an entry point sees that a new window is needed.
QPointer<CArchiveWindow> g_archiveWindow;
QPointer<CAuditWindow> g_auditWindow;

}  // namespace

// Reads both boxes into the filter. Each bound is cleared first, so an empty box means an empty
// bound. The `e == to` flag tells NormalizeFilterTime which end of the range it is reading. When a
// text is not a date, the user is told, the cursor goes to that box and false comes back; the
// filter is then only partly filled and must not be used.
bool ReadFilterDates(QWidget* window, QLineEdit* from, QLineEdit* to, ArchiveFilter* filter) {
  for (QLineEdit* e : {from, to}) {
    const std::string text = e->text().trimmed().toStdString();
    std::string* slot = e == from ? &filter->from : &filter->to;
    slot->clear();
    if (text.empty()) continue;
    if (!NormalizeFilterTime(text, e == to, slot)) {
      ShowMessage(window, "时间请写成 2024-03-05 或 2024-03-05 08:30 的样子");
      e->setFocus();
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// 记录库

CArchiveWindow::CArchiveWindow(QWidget* parent, OpenArchivedDocument open)
    : QDialog(parent), m_open(std::move(open)) {
  // No search happens here; ShowArchiveWindow runs the first one after the window is shown. The
  // widgets get this dialog as their parent or through its layouts, so they go when it goes.
  setWindowTitle(QStringLiteral("记录库"));
  setObjectName(QStringLiteral("archive"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  auto* layout = new QVBoxLayout(this);

  auto* search = new QHBoxLayout;
  search->addWidget(new QLabel(QStringLiteral("序列号:"), this));
  m_serial = new QComboBox(this);
  m_serial->setEditable(true);
  m_serial->setMinimumWidth(140);
  search->addWidget(m_serial);
  search->addWidget(new QLabel(QStringLiteral("标题:"), this));
  m_title = new QLineEdit(this);
  search->addWidget(m_title);
  QPushButton* find = AddDateRangeAndFind(search, this, &m_from, &m_to);
  layout->addLayout(search);

  m_tree = new QTreeWidget(this);
  m_tree->setHeaderLabels({QStringLiteral("仪器（型号 序列号）"), QStringLiteral("标题"),
                           QStringLiteral("首条记录"), QStringLiteral("末条记录"),
                           QStringLiteral("记录数"), QStringLiteral("来源"),
                           QStringLiteral("编号")});
  m_tree->setRootIsDecorated(true);
  m_tree->setUniformRowHeights(true);
  m_tree->setAlternatingRowColors(true);
  layout->addWidget(m_tree, 1);

  auto* buttons = new QHBoxLayout;
  m_status = new QLabel(this);
  buttons->addWidget(m_status, 1);
  auto* openButton = new QPushButton(QStringLiteral("打开"), this);
  auto* exportButton = new QPushButton(QStringLiteral("导出..."), this);
  auto* verifyButton = new QPushButton(QStringLiteral("检查记录库"), this);
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  for (QPushButton* b : {openButton, exportButton, verifyButton, close}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);

  connect(find, &QPushButton::clicked, this, &CArchiveWindow::Search);
  connect(m_title, &QLineEdit::returnPressed, this, &CArchiveWindow::Search);
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { OpenItem(item); });
  // With nothing selected currentItem() is null, which OpenItem accepts.
  connect(openButton, &QPushButton::clicked, this, [this] { OpenItem(m_tree->currentItem()); });
  connect(exportButton, &QPushButton::clicked, this, &CArchiveWindow::OnExport);
  connect(verifyButton, &QPushButton::clicked, this, &CArchiveWindow::OnVerify);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  resize(960, 560);
}

// Fills the tree with the recordings that match the boxes. The dates are read before the tree is
// cleared, so a mistyped date leaves the old list standing; a failure after that leaves an empty
// tree. True means that the list was filled, even with no rows.
bool CArchiveWindow::Search() {
  ArchiveFilter filter;
  filter.serial = m_serial->currentText().trimmed().toStdString();
  filter.text = m_title->text().trimmed().toStdString();
  if (!ReadFilterDates(this, m_from, m_to, &filter)) return false;
  m_tree->clear();
  Archive* archive = ProgramArchive();
  if (!archive) {
    m_status->setText(QStringLiteral("记录库打不开: ") + U(ArchiveLocation()));
    return false;
  }
  std::vector<RecordingRow> rows;
  const ArchiveResult r = archive->ListRecordings(filter, &rows);
  if (!r) {
    ShowMessage(this, U(r.message), QString(), QMessageBox::Warning);
    return false;
  }
  // One item per recorder, its recordings below in time order.
  std::map<std::string, QTreeWidgetItem*> recorders;
  for (const RecordingRow& row : rows) {
    // The reference is to the map's own slot, which is null the first time a key appears, so
    // creating the item also records it. Serial and model together are the key: two models that
    // share serial 123 get a group each. The tree owns the items, and the map only points to them.
    QTreeWidgetItem*& top = recorders[row.serial + "\n" + row.model];
    if (!top) {
      top = new QTreeWidgetItem(m_tree);
      top->setText(C_RECORDER, U(row.model + "  " + row.serial));
      top->setData(C_RECORDER, ID_ROLE, qlonglong(0));
    }
    auto* item = new QTreeWidgetItem(top);
    item->setText(C_RECORDER, U(row.model + "  " + row.serial));
    item->setText(C_TITLE, U(row.title));
    item->setText(C_FIRST, U(row.firstTime));
    item->setText(C_LAST, U(row.lastTime));
    item->setText(C_RECORDS, QString::number(row.records));
    item->setText(C_SOURCE, U(SourceText(row.source)));
    item->setText(C_ID, QString::number(row.id));
    item->setData(C_RECORDER, ID_ROLE, qlonglong(row.id));
    item->setToolTip(C_RECORDER, QStringLiteral("SHA-256: ") + U(row.sha256));
  }
  // Counted only now that every recording hangs below its recorder.
  for (auto& [key, top] : recorders)
    top->setText(C_RECORDS, QStringLiteral("%1 份").arg(top->childCount()));
  m_tree->expandAll();
  for (int c = 0; c <= C_ID; ++c) m_tree->resizeColumnToContents(c);

  // The serial numbers known, for the next search.
  if (filter.serial.empty()) {
    // Done only after a search without a serial number; otherwise the choices would shrink to the
    // one just searched for. Clearing the box also wipes its edit text, hence the copy put back at
    // the end. The serial is the part of the map key before the line break, "123" from "123\nA".
    const QString typed = m_serial->currentText();
    m_serial->clear();
    m_serial->addItem(QString());
    for (auto& [key, top] : recorders) m_serial->addItem(U(key.substr(0, key.find('\n'))));
    m_serial->setEditText(typed);
  }
  m_status->setText(QStringLiteral("%1 台仪器，%2 份记录    记录库: %3")
                        .arg(recorders.size())
                        .arg(rows.size())
                        .arg(U(archive->Location())));
  return true;
}

// 0 when nothing is selected or when the selected row is a recorder.
int64_t CArchiveWindow::SelectedId() const {
  const QTreeWidgetItem* item = m_tree->currentItem();
  return item ? item->data(C_RECORDER, ID_ROLE).toLongLong() : 0;
}

// Serves the double click and the button. A recorder row has id 0 and does nothing here, so a
// double click on it opens no document.
void CArchiveWindow::OpenItem(QTreeWidgetItem* item) {
  const int64_t id = item ? item->data(C_RECORDER, ID_ROLE).toLongLong() : 0;
  if (id <= 0) return;
  Archive* archive = ProgramArchive();
  // No message here: ProgramArchive tells the reason itself, once per run.
  if (!archive) return;
  RecordingRow row;
  std::string bytes;
  ArchiveResult r;
  // The work writes to locals by reference, so it has to be finished when RunExchange returns; `r`
  // is read right after.
  RunExchange(this, QStringLiteral("正在读出记录..."),
              [&] { r = archive->GetRecording(id, &row, &bytes); });
  if (!r) {
    ShowMessage(this, U(r.message), QString(), QMessageBox::Warning);
    return;
  }
  auto doc = std::make_unique<CTalvoDoc>();
  // Only the exact layout name "Pellix" picks that layout; any other text is read as Pellixx.
  // OnExport splits the two in the same way for the file type.
  if (!LoadDocument(bytes, row.layout == "Pellix" ? RecordLayout::Pellix : RecordLayout::Pellixx,
                    *doc)) {
    ShowMessage(this, QStringLiteral("记录 %1 读不出来；请检查记录库").arg(id), QString(),
                QMessageBox::Warning);
    return;
  }
  // Ties the document to its archive row: source, hash and id come from the row, not from the
  // loaded bytes.
  doc->m_source = row.source;
  doc->m_sha256 = row.sha256;
  doc->m_archiveId = row.id;
  // The receiver takes over the document. Without a receiver it is dropped at the end of this
  // method.
  if (m_open) m_open(std::move(doc), QStringLiteral("记录库 %1 - %2").arg(id).arg(U(row.title)));
}

// Writes the stored bytes to a file as they are, without loading them as a document, so a
// recording that cannot be read as one can still be exported. The bytes are fetched before the
// file dialog, so a read failure shows before the user has picked a name.
void CArchiveWindow::OnExport() {
  const int64_t id = SelectedId();
  if (id <= 0) {
    ShowMessage(this, "请先选中一份记录");
    return;
  }
  Archive* archive = ProgramArchive();
  if (!archive) return;
  RecordingRow row;
  std::string bytes;
  ArchiveResult r = archive->GetRecording(id, &row, &bytes);
  if (!r) {
    ShowMessage(this, U(r.message), QString(), QMessageBox::Warning);
    return;
  }
  const bool old = row.layout == "Pellix";
  FileDialogRequest request;
  request.mode = FileDialogRequest::Save;
  request.parent = this;
  request.filters = {old ? QStringLiteral("数据记录仪文件(*.Pellix)")
                         : QStringLiteral("数据记录仪文件(*.Pellixx)")};
  request.defaultSuffix = old ? QStringLiteral("Pellix") : QStringLiteral("Pellixx");
  // The id keeps suggested names apart when titles repeat: title "Test" with id 12 gives
  // "Test-12".
  request.defaultName = U(row.title + "-" + std::to_string(row.id));
  const FileDialogAnswer answer = AskFiles(request);
  if (answer.cancelled()) return;
  const FileResult w = WriteFileAtomically(answer.paths.front().toStdString(), bytes);
  if (!w) ShowMessage(this, U(w.message), QString(), QMessageBox::Warning);
}

// Has the archive check itself and shows one of three outcomes. Broken comes first because its
// text is in the report rather than in the result's message, and it gets the critical icon. Other
// failures, such as an archive that could not be read, are shown as warnings, and the counts
// appear on success only.
void CArchiveWindow::OnVerify() {
  Archive* archive = ProgramArchive();
  if (!archive) return;
  VerifyReport report;
  ArchiveResult r;
  RunExchange(this, QStringLiteral("正在检查记录库的每个文件和事件..."),
              [&] { r = archive->Verify(&report); });
  if (r.status == ArchiveStatus::Broken) {
    ShowMessage(this, U("记录库已被改动: " + report.problem), QString(), QMessageBox::Critical);
  } else if (!r) {
    ShowMessage(this, U(r.message), QString(), QMessageBox::Warning);
  } else {
    ShowMessage(this, QStringLiteral("记录库完好: %1 个记录文件，%2 份记录，%3 个事件")
                          .arg(report.files)
                          .arg(report.recordings)
                          .arg(report.events));
  }
}

// ---------------------------------------------------------------------------
// 审计记录

CAuditWindow::CAuditWindow(QWidget* parent) : QDialog(parent) {
  // As in the recording window, the list stays empty until ShowAuditWindow calls Search.
  setWindowTitle(QStringLiteral("审计记录"));
  setObjectName(QStringLiteral("audit"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  auto* layout = new QVBoxLayout(this);
  auto* search = new QHBoxLayout;
  search->addWidget(new QLabel(QStringLiteral("序列号:"), this));
  m_serial = new QLineEdit(this);
  m_serial->setMaximumWidth(160);
  search->addWidget(m_serial);
  search->addWidget(new QLabel(QStringLiteral("事件:"), this));
  m_kind = new QComboBox(this);
  // Each entry shows a translated text and carries the event's own code as its data, which is what
  // Search reads. The first entry carries an empty code, so it names no kind. A new event kind has
  // to be added to the list below before it can be chosen.
  m_kind->addItem(QStringLiteral("全部"), QString());
  for (const char* kind :
       {event::kDownload, event::kFileAdded, event::kCsvConverted, event::kParameters,
        event::kAlarmLimits, event::kPhones, event::kStop, event::kRestart, event::kTimeSet,
        event::kTitleChanged, event::kFileSaved, event::kFileExported, event::kLogin,
        event::kLoginFailed, event::kArchiveOpened, event::kArchiveMigrated,
        event::kArchiveCopied})
    m_kind->addItem(U(EventKindText(kind)), QString::fromLatin1(kind));
  search->addWidget(m_kind);
  QPushButton* find = AddDateRangeAndFind(search, this, &m_from, &m_to);
  search->addStretch();
  layout->addLayout(search);

  // The seven columns are tied to the labels, to the `cells` array in Search and to its loop, with
  // the details in the last one, index 6.
  m_table = new QTableWidget(0, 7, this);
  m_table->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("时间"),
                                      QStringLiteral("事件"), QStringLiteral("仪器"),
                                      QStringLiteral("用户级别"), QStringLiteral("操作者"),
                                      QStringLiteral("内容")});
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->setAlternatingRowColors(true);
  layout->addWidget(m_table, 1);
  auto* bottom = new QHBoxLayout;
  m_status = new QLabel(this);
  bottom->addWidget(m_status, 1);
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  close->setAutoDefault(false);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  connect(find, &QPushButton::clicked, this, &CAuditWindow::Search);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  resize(1100, 560);
}

// Fills the table with matching events. The filter's text field holds the event code here, whereas
// the recording window puts the title in it. A bad date returns before the table is emptied; a
// failure after that leaves it empty.
bool CAuditWindow::Search() {
  ArchiveFilter filter;
  filter.serial = m_serial->text().trimmed().toStdString();
  filter.text = m_kind->currentData().toString().toStdString();
  if (!ReadFilterDates(this, m_from, m_to, &filter)) return false;
  m_table->setRowCount(0);
  Archive* archive = ProgramArchive();
  if (!archive) {
    m_status->setText(QStringLiteral("记录库打不开: ") + U(ArchiveLocation()));
    return false;
  }
  std::vector<AuditEvent> events;
  const ArchiveResult r = archive->ListEvents(filter, &events);
  if (!r) {
    ShowMessage(this, U(r.message), QString(), QMessageBox::Warning);
    return false;
  }
  // The rows must exist before setItem, which does nothing for a row beyond the count.
  m_table->setRowCount(int(events.size()));
  int row = 0;
  for (const AuditEvent& e : events) {
    const QString cells[] = {QString::number(e.seq),
                             U(e.timeLocal),
                             U(EventKindText(e.kind)),
                             U(e.serial),
                             U(LevelText(e.level)),
                             U(e.osUser + "@" + e.host),
                             U(EventSummary(e.kind, e.details))};
    for (int c = 0; c < 7; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // The cell shows a summary; the stored details are there in full under the pointer.
      if (c == 6) item->setToolTip(U(e.details));
      m_table->setItem(row, c, item);
    }
    ++row;
  }
  m_table->resizeColumnsToContents();
  m_status->setText(QStringLiteral("%1 个事件    记录库: %2").arg(events.size()).arg(U(archive->Location())));
  return true;
}

// ---------------------------------------------------------------------------
// entry points

void ShowArchiveWindow(QWidget* frame, OpenArchivedDocument open) {
  // `open` is taken only when a window is made. While one is already showing, a new callback or
  // frame is ignored and the first ones stay in use.
  if (!g_archiveWindow) {
    g_archiveWindow = new CArchiveWindow(frame, std::move(open));
    g_archiveWindow->setAttribute(Qt::WA_DeleteOnClose);
  }
  g_archiveWindow->show();
  g_archiveWindow->raise();
  g_archiveWindow->activateWindow();
  // Searched at every call, so asking for a window that is already open also refreshes its list,
  // with whatever filter is still in the boxes.
  g_archiveWindow->Search();
}

void ShowAuditWindow(QWidget* frame) {
  // One window at a time, as with the recordings: an open one is brought forward and searched
  // again, and a closed one has deleted itself and is made anew with empty boxes.
  if (!g_auditWindow) {
    g_auditWindow = new CAuditWindow(frame);
    g_auditWindow->setAttribute(Qt::WA_DeleteOnClose);
  }
  g_auditWindow->show();
  g_auditWindow->raise();
  g_auditWindow->activateWindow();
  g_auditWindow->Search();
}
