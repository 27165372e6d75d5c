#include "shell/port_errors.h"

#include <QSet>

#include "ui/message_box.h"

namespace {

// Reports whose box is open now. A report names its port and error, so the
// text tells them apart.
QSet<QString>& OpenReports() {
  static QSet<QString> open;
  return open;
}

}  // namespace

void ShowPortError(const QString& text) {
  if (OpenReports().contains(text)) return;
  OpenReports().insert(text);
  ShowMessage(nullptr, text, QStringLiteral("Application Error"), QMessageBox::Critical);
  OpenReports().remove(text);
}
