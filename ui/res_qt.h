#pragma once
// Qt access to the program's resources: icons, bitmaps, cursors and texts by
// their ids, control ids on widgets, and dialog-unit geometry.
#include <QBrush>
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

namespace res {

// Icons and bitmaps are SVG drawings compiled into the program. An id that
// has no drawing gives a null icon or pixmap (its button stays without an
// image; nothing is reported).
QIcon ResIcon(int id);
// `size` empty: the drawing's own size.
QPixmap ResBitmap(int id, QSize size = QSize());
QCursor ResCursor(int id);
// A brush that tiles bitmap `id` (dialog backgrounds).
QBrush ResPatternBrush(int id);

// The string table entry as a QString.
QString ResText(int id);
inline QString U8(const char* utf8) { return QString::fromUtf8(utf8); }

// Every control of a dialog carries its id: objectName is the number
// ("1027") and the property "controlId" holds it as an int.
void SetControlId(QWidget* control, int id);
int ControlId(const QObject* control);
template <class T = QWidget>
T* FindControl(const QObject* dialog, int id) {
  return dialog->findChild<T*>(QString::number(id));
}

// Dialog units of the program's dialogs (8-point system font): a
// horizontal unit is 1.5 px, a vertical unit 1.625 px.
inline int DluX(int x) { return x * 3 / 2; }
inline int DluY(int y) { return y * 13 / 8; }
inline QRect DluRect(int x, int y, int w, int h) {
  return QRect(DluX(x), DluY(y), DluX(w), DluY(h));
}

}  // namespace res
