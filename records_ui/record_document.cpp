/*
 * Carries out the record window's file commands: it asks for paths with AskFiles, leaves reading,
 * writing and converting to the records library, and turns a failed FileResult into a message or
 * an error text. Saves, exports and CSV conversions are passed on to the archive or audit calls
 * only after the files are written. The document's constructor and destructor keep a count of open
 * file documents, from which the global fileDocumentOpen is set.
 */
#include "records_ui/record_document.h"

#include <ctime>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "archive/audit.h"
#include "records/csv_import.h"
#include "records/data_list.h"
#include "records/export.h"
#include "records/record_file.h"
#include "res/texts.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"

namespace {

// Documents read from a file that are open now; fileDocumentOpen follows it
// so that closing one document does not bring back the instrument commands
// while another file is still shown.
int g_fileDocuments = 0;

// The length is passed along, so a zero byte inside the text does not cut it short.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.c_str(), qsizetype(s.size())); }

void ShowFailure(QWidget* parent, const std::string& message) {
  ShowMessage(parent, FromUtf8(message), QString(), QMessageBox::Warning);
}

}  // namespace

CRecordDocument::CRecordDocument(std::unique_ptr<CTalvoDoc> doc, bool openedFromFile,
                                 QObject* parent)
    : QObject(parent), m_doc(std::move(doc)), m_openedFromFile(openedFromFile) {
  // Two files open give a count of 2; closing one leaves 1 and the flag stays true, closing the
  // other gives 0 and clears it. Documents not read from a file never touch either.
  if (m_openedFromFile) {
    ++g_fileDocuments;
    fileDocumentOpen = true;
  }
}

CRecordDocument::~CRecordDocument() {
  if (m_openedFromFile) {
    if (g_fileDocuments > 0) --g_fileDocuments;
    fileDocumentOpen = g_fileDocuments > 0;
  }
}

std::unique_ptr<CTalvoDoc> ReadDocumentFile(const QString& path, int isAdmin, int isLoggedIn,
                                            std::string* error) {
  auto doc = std::make_unique<CTalvoDoc>();
  doc->m_isAdmin = isAdmin;
  doc->m_isLoggedIn = isLoggedIn;
  // The login flags are already in the document here, so they are set while it reads itself.
  const FileResult r = OpenDocument(path.toStdString(), *doc);
  if (!r) {
    if (error) *error = r.message;
    return nullptr;
  }
  // Set only after a successful read; a failed open leaves the earlier value standing.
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
  // From here on this path, not the one picked in the dialog, is used for the file, m_pathName and
  // the archive, so all three agree.
  const std::string path = WithRecordExtension(answer.paths.front().toStdString());
  const FileResult r = SaveDocument(doc, path);
  if (!r) {
    ShowFailure(parent, r.message);
    return false;
  }
  document.m_pathName = FromUtf8(path);
  // The save in the audit trail; a document whose title or user name was
  // changed is what the window now shows, kept as such.
  const KeptRecording kept = KeepSavedFile(doc, path);
  // A pending entry gets archive id 0 instead of kept.id. When nothing was kept, the document
  // holds on to its previous hash, id and source, and the save still counts as done.
  if (kept.kept) {
    doc.m_sha256 = kept.sha256;
    doc.m_archiveId = kept.pending ? 0 : kept.id;
    doc.m_source = kept.source;
  }
  return true;
}

bool ExportRecords(QWidget* parent, CTalvoDoc& doc, const DataListModel& rows, int isAdmin,
                   int isLoggedIn) {
  doc.m_isAdmin = isAdmin;
  doc.m_isLoggedIn = isLoggedIn;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Save;
  request.parent = parent;
  for (const ExportFormatInfo& f : ExportFormats()) request.filters << QString::fromUtf8(f.filter);
  const FileDialogAnswer answer = AskFiles(request);
  if (answer.cancelled()) return false;
  const auto& formats = ExportFormats();
  // The filters were added in ExportFormats order, so the answer's index picks the format
  // directly. With two formats, 1 takes the second, while -1 or 2 falls back to the first; the
  // list must therefore not be empty.
  const ExportFormatInfo& format =
      formats[answer.filterIndex >= 0 && size_t(answer.filterIndex) < formats.size()
                  ? size_t(answer.filterIndex)
                  : 0];
  const std::string path = ExportPath(answer.paths.front().toStdString(), format.format);
  const FileResult r = format.write(rows, path);
  if (!r) {
    ShowFailure(parent, r.message);
    return false;
  }
  AuditExport(doc, path, format.auditWord);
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
  // The two lists are paired by index; a written file without a matching source is recorded with
  // an empty source name.
  for (size_t i = 0; i < result.written.size(); ++i)
    KeepCsvConversion(i < result.convertedFrom.size() ? result.convertedFrom[i] : "",
                      result.written[i]);
  for (const std::string& m : result.messages) ShowMessage(parent, FromUtf8(m));
  // True says that files were chosen, not that each one was converted; problems reach the user
  // through the messages above.
  return true;
}

QStringList RecordFileFilters() {
  return {QString::fromUtf8(txt::kRecordFileFilter), QString::fromUtf8(txt::kOldRecordFileFilter)};
}
