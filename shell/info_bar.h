#pragma once
// The information bar (dialog template 130): a bar along the left edge of
// the main frame with the instrument's properties as a two-level tree
// (control 1001), a "<<" button that hides it (1002) and a title picture
// (134). It only shows what it is given; the item list comes from the link
// code, so the texts live in one place. Every item shows its whole text as
// its tooltip, and the bar can be dragged wider than the template.
#include <QDockWidget>
#include <QIcon>
#include <QString>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

class CInfoBar : public QDockWidget {
  Q_OBJECT

 public:
  struct Item {
    int depth = 0;  // 0 for the two roots
    QString text;
    int image = 0;  // index into the image list
    bool expanded = false;
    bool alert = false;  // drawn in red (a real-time alarm)
  };

  explicit CInfoBar(QWidget* parent);

  // Replaces every item. Items come in tree order: each item is a child of
  // the nearest earlier item one level up.
  void SetItems(const std::vector<Item>& items, const std::vector<QIcon>& images);

  QTreeWidget* Tree() const { return m_tree; }
  QPushButton* HideButton() const { return m_hideButton; }

  static QColor TextColor() { return QColor(0, 8, 80); }

 signals:
  void hideRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayOut();

  QWidget* m_form = nullptr;
  QTreeWidget* m_tree = nullptr;
  QPushButton* m_hideButton = nullptr;
  QLabel* m_picture = nullptr;
};
