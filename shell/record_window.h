#pragma once
// A record window's content: the record view of one document, with the
// object that owns the document as the view's child.
#include <QString>
#include <memory>

class CRecordDocument;
struct CTalvoDoc;
class CTalvoView;
class QWidget;

// Makes the view of `doc`, which owns the document from then on, and counts
// it in g_openViewCount (the view uncounts itself when it goes).
// `openedFromFile` sets fileDocumentOpen while the document is open.
CTalvoView* MakeRecordView(std::unique_ptr<CTalvoDoc> doc, bool openedFromFile,
                           const QString& pathName = QString());
// The title of a record window: `name`, and "(由CSV转换)" for a document
// made from a CSV file, so that it never passes for a download.
QString RecordWindowTitle(const QString& name, const CTalvoDoc& doc);
// The document behind a record view, or null for any other widget.
CRecordDocument* RecordDocumentOf(QWidget* view);
