#include "shell/info_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>

#include "res/resource.h"
#include "ui/res_qt.h"

using namespace res;

CInfoBar::CInfoBar(QWidget* parent) : QDockWidget(parent) {
  setObjectName(QString::number(IDD_INFO_BAR));
  // The bar belongs to the left edge: it has no caption, cannot float, move
  // or be closed by the dock machinery; "<<" and command 32771 hide and show
  // it.
  setFeatures(QDockWidget::NoDockWidgetFeatures);
  setAllowedAreas(Qt::LeftDockWidgetArea);
  setTitleBarWidget(new QWidget(this));

  m_form = new QWidget(this);
  // Template 130's width at least; the user may drag the bar wider to read
  // long values.
  m_form->setMinimumWidth(DluX(158));
  m_form->setMinimumHeight(DluY(100));

  m_tree = new QTreeWidget(m_form);
  SetControlId(m_tree, IDC_INFO_TREE);
  m_tree->setHeaderHidden(true);
  m_tree->setColumnCount(1);
  m_tree->setRootIsDecorated(true);
  m_tree->setItemsExpandable(true);
  m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_tree->setAllColumnsShowFocus(true);
  m_tree->setIconSize(QSize(16, 16));
  m_tree->setIndentation(16);
  QPalette pal = m_tree->palette();
  pal.setColor(QPalette::Text, TextColor());
  m_tree->setPalette(pal);

  m_hideButton = new QPushButton(m_form);
  SetControlId(m_hideButton, IDC_INFO_HIDE);
  m_hideButton->setToolTip(QStringLiteral("<<"));
  m_hideButton->setAccessibleName(QStringLiteral("<<"));
  m_hideButton->setText(QStringLiteral("<<"));
  connect(m_hideButton, &QPushButton::clicked, this, &CInfoBar::hideRequested);

  m_picture = new QLabel(m_form);
  SetControlId(m_picture, IDC_INFO_PICTURE);
  m_picture->setScaledContents(true);
  m_picture->setPixmap(ResBitmap(IDB_INFO_PICTURE, QSize(DluX(63), DluY(14))));

  setWidget(m_form);
  m_form->installEventFilter(this);
  LayOut();
}

bool CInfoBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_form && event->type() == QEvent::Resize) LayOut();
  return QDockWidget::eventFilter(watched, event);
}

void CInfoBar::LayOut() {
  // Positions of template 130 in dialog units at its own width; a wider bar
  // keeps "<<" at the right edge and gives the tree the extra width. The
  // tree takes the height the bar has below its top row.
  const int extra = std::max(0, m_form->width() - DluX(158));
  m_hideButton->setGeometry(DluRect(142, 5, 15, 16).translated(extra, 0));
  m_picture->setGeometry(DluRect(41, 6, 63, 14));
  const int top = DluY(21);
  const int height = std::max(DluY(60), m_form->height() - top);
  m_tree->setGeometry(0, top, DluX(157) + extra, height);
}

void CInfoBar::resizeEvent(QResizeEvent* event) {
  QDockWidget::resizeEvent(event);
  LayOut();
}

void CInfoBar::SetItems(const std::vector<Item>& items, const std::vector<QIcon>& images) {
  m_tree->setUpdatesEnabled(false);
  m_tree->clear();
  std::vector<QTreeWidgetItem*> parents;  // parents[d]: the last item of depth d
  std::vector<QTreeWidgetItem*> toExpand;
  for (const Item& it : items) {
    const int depth = std::max(0, std::min(it.depth, int(parents.size())));
    auto* node = depth == 0 ? new QTreeWidgetItem(m_tree) : new QTreeWidgetItem(parents[depth - 1]);
    node->setText(0, it.text);
    // The bar is narrow: whatever it cuts can still be read whole.
    node->setToolTip(0, it.text);
    node->setForeground(0, it.alert ? QColor(200, 0, 0) : TextColor());
    if (it.image >= 0 && size_t(it.image) < images.size()) node->setIcon(0, images[it.image]);
    parents.resize(depth);
    parents.push_back(node);
    if (it.expanded) toExpand.push_back(node);
  }
  for (QTreeWidgetItem* node : toExpand) node->setExpanded(true);
  m_tree->setUpdatesEnabled(true);
}
