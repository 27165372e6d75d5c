// pellix-archive-demo: the record archive's windows on their own, over the
// archive in $PELLIX_ARCHIVE (or the settings folder's), for looking at them
// without the main window. A recording opened from it shows in a record
// view of its own.
//
//   pellix-archive-demo [--audit] [--open ID]
#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive_ui/archive_window.h"
#include "ui/part_commands.h"
#include "view/talvo_view.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  bool audit = false;
  long long open = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--audit")) audit = true;
    if (!std::strcmp(argv[i], "--open") && i + 1 < argc) open = std::atoll(argv[++i]);
  }
  std::vector<std::unique_ptr<CTalvoDoc>> docs;
  auto show = [&docs](std::unique_ptr<CTalvoDoc> doc, const QString& title) {
    auto* view = new CTalvoView(doc.get());
    docs.push_back(std::move(doc));
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(title);
    view->resize(1200, 760);
    view->show();
  };
  if (audit) {
    ShowAuditWindow(nullptr);
  } else {
    ShowArchiveWindow(nullptr, show);
  }
  if (open > 0) {
    QTimer::singleShot(300, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<CArchiveWindow*>(w);
        if (!window) continue;
        for (QTreeWidgetItemIterator it(window->m_tree); *it; ++it)
          if ((*it)->text(6).toLongLong() == open) window->OpenItem(*it);
      }
    });
  }
  return app.exec();
}
