/*
 * Ties a record document to the Qt view that shows it, and runs the dialogs that save, export and
 * import records. A document read from a file is wrapped in a holder that becomes a child of its
 * view, so closing the view frees both. The holder also keeps the count behind the global
 * fileDocumentOpen. The dialog functions return false on cancel without a message; a failed save
 * or export shows one first.
 */
#include "records/qt/record_document.h"

#include <ctime>
#include <string>
#include <vector>

#include "records/csv_import.h"
#include "records/export.h"
#include "records/qt/file_dialog.h"
#include "records/record_file.h"
#include "shell/message_box.h"
#include "shell/shell_globals.h"
#include "view/talvo_view.h"

namespace {

// Documents read from a file that are open now; fileDocumentOpen follows it
// so that closing one document does not bring back the instrument commands
// while another file is still shown.
int g_fileDocuments = 0;

// The length is passed along, so the text is not cut at an embedded zero byte.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.c_str(), qsizetype(s.size())); }

void ShowFailure(QWidget* parent, const std::string& message) {
  ShowMessage(parent, FromUtf8(message), QString(), QMessageBox::Warning);
}

}  // namespace

CRecordDocument::CRecordDocument(std::unique_ptr<CTalvoDoc> doc, bool openedFromFile,
                                 QObject* parent)
    : QObject(parent), m_doc(std::move(doc)), m_openedFromFile(openedFromFile) {
  if (m_openedFromFile) {
    ++g_fileDocuments;
    fileDocumentOpen = true;
  }
}

CRecordDocument::~CRecordDocument() {
  if (m_openedFromFile) {
    if (g_fileDocuments > 0) --g_fileDocuments;
    // With two files open, closing one leaves the count at 1 and the flag set; closing the second
    // clears it.
    fileDocumentOpen = g_fileDocuments > 0;
  }
}

CTalvoView* MakeRecordView(std::unique_ptr<CTalvoDoc> doc, bool openedFromFile,
                           const QString& pathName) {
  CTalvoDoc* raw = doc.get();
  // The document exists before the view and goes after it: the view's
  // widgets read it until they are gone.
  auto* holder = new CRecordDocument(std::move(doc), openedFromFile, nullptr);
  holder->m_pathName = pathName;
  auto* view = new CTalvoView(raw, nullptr);
  // Parented only after the view's constructor has run: Qt deletes children in the order they were
  // added, so widgets the constructor made go before the document they read.
  holder->setParent(view);
  ++g_openViewCount;
  return view;
}

CRecordDocument* RecordDocumentOf(QWidget* view) {
  if (!qobject_cast<CTalvoView*>(view)) return nullptr;
  // The null name matches any child; the search stays at direct children because MakeRecordView
  // parents the holder to the view itself.
  return view->findChild<CRecordDocument*>(QString(), Qt::FindDirectChildrenOnly);
}

std::unique_ptr<CTalvoDoc> ReadDocumentFile(const QString& path, int isAdmin, int isLoggedIn,
                                            std::string* error) {
  auto doc = std::make_unique<CTalvoDoc>();
  doc->m_isAdmin = isAdmin;
  doc->m_isLoggedIn = isLoggedIn;
  const FileResult r = OpenDocument(path.toStdString(), *doc);
  if (!r) {
    if (error) *error = r.message;
    return nullptr;
  }
  // Set only once the file has been read, so a failed open leaves the global as it was.
  loadedFromFile = 1;
  return doc;
}

bool SaveRecordDocument(QWidget* parent, CRecordDocument& document) {
  CTalvoDoc& doc = *document.Doc();
  const std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  FileDialogRequest request;
  request.mode = FileDialogRequest::Save;
  request.parent = parent;
  request.filters = {QStringLiteral("数据记录仪文件(*.Pellixx)")};
  request.defaultSuffix = QStringLiteral("Pellixx");
  request.defaultName = FromUtf8(DefaultSaveName(doc, now));
  const FileDialogAnswer answer = AskFiles(request);
  if (answer.cancelled()) return false;
  // The path after this call is the one written and remembered, which may differ from the one
  // picked in the dialog.
  const std::string path = WithRecordExtension(answer.paths.front().toStdString());
  const FileResult r = SaveDocument(doc, path);
  if (!r) {
    ShowFailure(parent, r.message);
    return false;
  }
  // Reached only after a successful save; until then the document keeps its former path.
  document.m_pathName = FromUtf8(path);
  return true;
}

bool ExportRecordView(QWidget* parent, CTalvoView& view, int isAdmin, int isLoggedIn) {
  CTalvoDoc* doc = view.GetDocument();
  doc->m_isAdmin = isAdmin;
  doc->m_isLoggedIn = isLoggedIn;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Save;
  request.parent = parent;
  request.filters = {QStringLiteral("Excel FILE (*.csv)"), QStringLiteral("TXT FILE (*.txt)")};
  const FileDialogAnswer answer = AskFiles(request);
  if (answer.cancelled()) return false;
  // The index counts from 0 in the filter list above: 1 is the text filter, and any other value
  // falls back to CSV.
  const ExportFormat format = answer.filterIndex == 1 ? ExportFormat::Text : ExportFormat::Csv;
  const std::string path = ExportPath(answer.paths.front().toStdString(), format);
  const FileResult r = ExportDocument(view.DataList(), path, format);
  if (!r) {
    ShowFailure(parent, r.message);
    return false;
  }
  return true;
}

bool ConvertCsvFiles(QWidget* parent, InstrumentInfo& info, HistoryBuffer& history) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::OpenMany;
  request.parent = parent;
  request.filters = {QStringLiteral("excel file(*.csv)")};
  const FileDialogAnswer answer = AskFiles(request);
  if (answer.cancelled()) return false;
  std::vector<std::string> paths;
  for (const QString& p : answer.paths) paths.push_back(p.toStdString());
  const CsvImportResult result = CsvToPellix(paths, info, history);
  for (const std::string& m : result.messages) ShowMessage(parent, FromUtf8(m));
  // True means that files were chosen, not that each was converted; problems show only in the
  // messages.
  return true;
}

QStringList RecordFileFilters() {
  return {QStringLiteral("数据记录仪文件(*.Pellixx)"), QStringLiteral("数据记录仪文件(*.Pellix)")};
}
