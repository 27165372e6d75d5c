#include "shell/record_window.h"

#include "app/app_globals.h"
#include "records/record_file.h"
#include "records_ui/record_document.h"
#include "view/talvo_view.h"

CTalvoView* MakeRecordView(std::unique_ptr<CTalvoDoc> doc, bool openedFromFile,
                           const QString& pathName) {
  CTalvoDoc* raw = doc.get();
  // The document exists before the view and goes after it: the view's
  // widgets read it until they are gone.
  auto* holder = new CRecordDocument(std::move(doc), openedFromFile, nullptr);
  holder->m_pathName = pathName;
  auto* view = new CTalvoView(raw, nullptr);
  holder->setParent(view);
  ++g_openViewCount;
  return view;
}

CRecordDocument* RecordDocumentOf(QWidget* view) {
  if (!qobject_cast<CTalvoView*>(view)) return nullptr;
  return view->findChild<CRecordDocument*>(QString(), Qt::FindDirectChildrenOnly);
}

QString RecordWindowTitle(const QString& name, const CTalvoDoc& doc) {
  return IsCsvConversion(doc) ? name + QStringLiteral(" (由CSV转换)") : name;
}
