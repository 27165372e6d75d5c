/*
 * Loads SVG drawings from the Qt resources by number and turns them into icons, pixmaps, cursors
 * and brushes; ResCursor and ResPatternBrush build on ResBitmap and fall back when it returns a
 * null pixmap. It also reads string table texts and tags widgets with their ids.
 */
#include "ui/res_qt.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include "res/strings.h"

namespace res {

namespace {

QString DrawingPath(int id) { return QStringLiteral(":/res/images/%1.svg").arg(id); }

}  // namespace

QIcon ResIcon(int id) {
  const QString path = DrawingPath(id);
  if (!QFile::exists(path)) return QIcon();
  return QIcon(path);
}

QPixmap ResBitmap(int id, QSize size) {
  QSvgRenderer renderer(DrawingPath(id));
  if (!renderer.isValid()) return QPixmap();
  if (size.isEmpty()) size = renderer.defaultSize();
  QPixmap pixmap(size);
  // A new pixmap's pixels are undefined, so it is cleared before drawing; parts the SVG leaves
  // open stay transparent.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

QCursor ResCursor(int id) {
  QPixmap p = ResBitmap(id, QSize(32, 32));
  if (p.isNull()) return QCursor(Qt::ArrowCursor);
  // Both cursors have their hot spot in the middle of the drawing.
  return QCursor(p, 16, 16);
}

QBrush ResPatternBrush(int id) {
  QPixmap p = ResBitmap(id);
  if (p.isNull()) return QBrush(QColor(240, 240, 240));
  return QBrush(p);
}

QString ResText(int id) { return QString::fromUtf8(ResString(id)); }

void SetControlId(QWidget* control, int id) {
  control->setObjectName(QString::number(id));
  control->setProperty("controlId", id);
}

// A widget without the property gives 0.
int ControlId(const QObject* control) {
  QVariant v = control->property("controlId");
  return v.isValid() ? v.toInt() : 0;
}

}  // namespace res
