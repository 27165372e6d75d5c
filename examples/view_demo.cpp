// pellix-view-demo: a generated record document in the record view, for
// looking at the view without an instrument or a record file.
//
//   pellix-view-demo [--records N] [--channels N] [--tab 1|2] [--uncheck C]
//                    [--zoom LEFT RIGHT] [--readout X] [--find] [--dew-point]
//                    [--excursion N]
// (--dew-point shows the dew point curve, --excursion clicks row N of the
// analysis tab's excursion list.)
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "examples/demo_document.h"
#include "records/document.h"
#include "view/analysis_panel.h"
#include "view/talvo_view.h"

namespace {

void Mouse(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  DemoDocumentOptions options;
  bool find = false, dewPoint = false;
  int excursion = -1;
  int tab = 0, uncheck = -1, zoomLeft = -1, zoomRight = -1, readout = -1;
  for (int i = 1; i < argc; ++i) {
    auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (!std::strcmp(argv[i], "--records"))
      options.records = next();
    else if (!std::strcmp(argv[i], "--channels"))
      options.channels = next();
    else if (!std::strcmp(argv[i], "--tab"))
      tab = next();
    else if (!std::strcmp(argv[i], "--uncheck"))
      uncheck = next();
    else if (!std::strcmp(argv[i], "--readout"))
      readout = next();
    else if (!std::strcmp(argv[i], "--find"))
      find = true;
    else if (!std::strcmp(argv[i], "--dew-point"))
      dewPoint = true;
    else if (!std::strcmp(argv[i], "--excursion"))
      excursion = next();
    else if (!std::strcmp(argv[i], "--zoom")) {
      zoomLeft = next();
      zoomRight = next();
    }
  }
  static CTalvoDoc doc;
  MakeDemoDocument(doc, options);
  CTalvoView view(&doc);
  view.setWindowTitle(QStringLiteral("PELLIX - 演示记录"));
  view.resize(1600, 860);
  view.show();
  QTimer::singleShot(500, &view, [&] {
    if (uncheck >= 0) view.SetChannelChecked(uncheck, false);
    if (zoomLeft >= 0) {
      view.SetZoomMode(true);
      Mouse(&view, QEvent::MouseButtonPress, zoomLeft, 200, Qt::LeftButton);
      Mouse(&view, QEvent::MouseMove, zoomRight, 400, Qt::LeftButton);
      Mouse(&view, QEvent::MouseButtonRelease, zoomRight, 400, Qt::NoButton);
    }
    if (tab) view.SwitchTab(tab);
    if (find) view.OnFind();
    if (dewPoint)
      view.AnalysisPanel()
          ->findChild<QCheckBox*>(QStringLiteral("analysisDewPoint"))
          ->setChecked(true);
  });
  if (excursion >= 0) {
    // After the analysis of the whole range has arrived.
    QTimer::singleShot(1000, &view, [&] {
      auto* list =
          view.AnalysisPanel()->findChild<QTableView*>(QStringLiteral("analysisExcursions"));
      const QModelIndex index = list->model()->index(excursion, 0);
      if (index.isValid()) emit list->clicked(index);
    });
  }
  if (readout >= 0) {
    QTimer::singleShot(1200, &view,
                       [&] { Mouse(&view, QEvent::MouseMove, readout, 300, Qt::NoButton); });
  }
  return app.exec();
}
