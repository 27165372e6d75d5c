#pragma once
// The record document of the desktop program: the object that owns one
// CTalvoDoc for the window that shows it, and the document commands Save
// (57603), Save As (57604) and the framework's open of a record file, plus
// the main frame's CSV import (32797). The file work itself is the records
// library's; this adds the dialogs and messages.
#include <QObject>
#include <QString>
#include <memory>

#include "link/status.h"
#include "records/document.h"

class DataListModel;
class QWidget;

// Owns the document of one record window; it is made a child of the view
// that shows the document, so it goes with the view (after the view's
// widgets, which read it).
class CRecordDocument : public QObject {
  Q_OBJECT

 public:
  CRecordDocument(std::unique_ptr<CTalvoDoc> doc, bool openedFromFile, QObject* parent);
  // The document's close: instrument commands come back once no document
  // read from a file is left open.
  ~CRecordDocument() override;

  CTalvoDoc* Doc() const { return m_doc.get(); }
  bool OpenedFromFile() const { return m_openedFromFile; }
  // The file the document was read from or last saved to ("" when none).
  QString m_pathName;

 private:
  std::unique_ptr<CTalvoDoc> m_doc;
  bool m_openedFromFile;
};

// The framework's open of a record file: the document reads itself (layout
// by the path) and loadedFromFile is set. Null on failure, `error` (UTF-8)
// says why.
std::unique_ptr<CTalvoDoc> ReadDocumentFile(const QString& path, int isAdmin, int isLoggedIn,
                                            std::string* error);

// Save, 57603: proposes DefaultSaveName, asks for the file and writes the
// document's selected range in the ".Pellixx" layout. True when written; a
// failure has been shown and an existing file is left as it was.
bool SaveRecordDocument(QWidget* parent, CRecordDocument& document);

// Save As, 57604: the login flags go into the document first (they decide
// the CSV layout), then the chosen filter decides CSV or text; `rows` is the
// data list the view shows. True when written.
bool ExportRecords(QWidget* parent, CTalvoDoc& doc, const DataListModel& rows, int isAdmin,
                   int isLoggedIn);

// CsvToPellix, 32797: asks for CSV files and converts them, showing the
// import's messages in order. The instrument record and history buffer hold
// the last file converted afterwards. False when cancelled.
bool ConvertCsvFiles(QWidget* parent, InstrumentInfo& info, HistoryBuffer& history);

// The record file filters of the open dialog.
QStringList RecordFileFilters();
