/*
 * Shows one recording's analysis: settings on top, a channel table with editable limits, and two
 * lists whose rows are made on demand. The panel does not run the analysis: a changed delay,
 * energy or limit emits optionsChanged, Options() hands the settings out, and ShowRunning and
 * ShowResult bring the progress and the finished RecordAnalysis back. Edited limits live in
 * m_limits and are drawn over the result's own; m_filling tells the table's own writes from the
 * user's. The document is kept as a plain pointer and read again when rows are made, so it must
 * outlive the panel.
 */
#include "view/analysis_panel.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/analysis_text.h"
#include "ui/message_box.h"

namespace {

// The analysis texts arrive in code page 936; they pass through here before a widget shows them.
QString Shown(const std::string& cp936) { return QString::fromStdString(Cp936ToUtf8(cp936)); }

// Columns of the channel table that hold the limits (ChannelTableHeader).
constexpr int COL_LOW = 11;
constexpr int COL_HIGH = 12;

// Stands for a side without a limit: -kInfinity as the low and +kInfinity as the high let the
// low/high comparison pass unchanged.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

}  // namespace

// Rows of texts made when the table looks at them: the excursion list and
// the daily summary can hold many thousand rows.
class AnalysisRowsModel : public QAbstractTableModel {
 public:
  using RowTexts = std::function<std::vector<std::string>(int row)>;
  AnalysisRowsModel(std::vector<std::string> header, QObject* parent)
      : QAbstractTableModel(parent) {
    for (const std::string& h : header) m_header.push_back(Shown(h));
  }
  // `texts` is stored and called later, whenever the view paints a row, so it must keep alive what
  // it reads. The cached row is dropped because the same row number now means other data.
  void Reset(int rows, RowTexts texts) {
    beginResetModel();
    m_rows = rows;
    m_texts = std::move(texts);
    m_cachedRow = -1;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    // A flat table: cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : m_rows;
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : int(m_header.size());
  }
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows || !m_texts) return {};
    // A row's cells are asked for one after the other: make them once.
    if (index.row() != m_cachedRow) {
      m_cached.clear();
      for (const std::string& t : m_texts(index.row())) m_cached.push_back(Shown(t));
      m_cachedRow = index.row();
    }
    // A row with fewer texts than the header has columns shows empty cells at its end.
    return index.column() < int(m_cached.size()) ? m_cached[size_t(index.column())] : QVariant();
  }
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Vertical) return section + 1;
    return section < int(m_header.size()) ? m_header[size_t(section)] : QVariant();
  }

 private:
  std::vector<QString> m_header;
  int m_rows = 0;
  RowTexts m_texts;
  // -1 matches no row, so the first request fills the cache. Mutable because data() is const.
  mutable int m_cachedRow = -1;
  mutable std::vector<QString> m_cached;
};

namespace {

void SetUpList(QTableView* view) {
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Row heights come from the font alone, so no row's texts have to be made just to measure it.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(QFontMetrics(view->font()).height() + 6);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->horizontalHeader()->setHighlightSections(false);
}

// Columns wide enough for their header and for the widest cell of their
// kind (the rows are many and made only when shown, so they are not
// measured).
void SizeColumns(QTableView* view, const std::vector<const char*>& widest) {
  // Needs the model already set on the view, since the header texts and the sections to resize
  // come from it. Columns beyond the end of `widest` keep their width.
  const QFontMetrics fm(view->font());
  QAbstractItemModel* m = view->model();
  for (int c = 0; c < int(widest.size()); ++c) {
    const int header = fm.horizontalAdvance(m->headerData(c, Qt::Horizontal).toString());
    const int cell = fm.horizontalAdvance(QString::fromUtf8(widest[size_t(c)]));
    view->horizontalHeader()->resizeSection(c, std::max(header, cell) + 16);
  }
}

}  // namespace

CAnalysisPanel::CAnalysisPanel(const CTalvoDoc* doc, QWidget* parent)
    : QWidget(parent), m_doc(doc) {
  setObjectName(QStringLiteral("analysisPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 4, 0, 0);

  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("analysisStatus"));
  m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_status);

  auto* settings = new QHBoxLayout;
  settings->addWidget(new QLabel(QStringLiteral("延时:"), this));
  m_delay = new QSpinBox(this);
  m_delay->setObjectName(QStringLiteral("analysisDelay"));
  m_delay->setRange(0, 99999999);
  m_delay->setSuffix(QStringLiteral(" 秒"));
  // Without keyboard tracking valueChanged waits until the entry is finished; typing 3600 does not
  // ask for analyses with 3, 36 and 360 on the way.
  m_delay->setKeyboardTracking(false);
  m_delay->setToolTip(QStringLiteral("短于此的超限不计入超限次数（超限时间照计）"));
  settings->addWidget(m_delay);
  settings->addSpacing(12);
  settings->addWidget(new QLabel(QStringLiteral("活化能ΔH:"), this));
  m_energy = new QDoubleSpinBox(this);
  m_energy->setObjectName(QStringLiteral("analysisEnergy"));
  m_energy->setDecimals(3);
  m_energy->setRange(1.0, 1000.0);
  m_energy->setValue(DEFAULT_ACTIVATION_ENERGY);
  m_energy->setSuffix(QStringLiteral(" kJ/mol"));
  m_energy->setKeyboardTracking(false);
  m_energy->setToolTip(QStringLiteral("平均动力学温度(MKT)所用的活化能，缺省 83.144 kJ/mol"));
  settings->addWidget(m_energy);
  settings->addSpacing(12);
  m_resetLimits = new QPushButton(QStringLiteral("恢复报警上下限"), this);
  m_resetLimits->setObjectName(QStringLiteral("analysisResetLimits"));
  m_resetLimits->setEnabled(false);
  settings->addWidget(m_resetLimits);
  settings->addStretch(1);

  m_dewShown = new QCheckBox(QStringLiteral("露点曲线"), this);
  m_dewShown->setObjectName(QStringLiteral("analysisDewPoint"));
  m_dewTemperature = new QComboBox(this);
  m_dewTemperature->setObjectName(QStringLiteral("analysisDewTemperature"));
  m_dewHumidity = new QComboBox(this);
  m_dewHumidity->setObjectName(QStringLiteral("analysisDewHumidity"));
  // Bounds the reads of m_unit below and the number of table rows, whatever count the document
  // holds; a negative count gives an empty table.
  const int channels = std::clamp(doc->m_channelCount, 0, MAX_CHANNELS);
  for (int c = 0; c < channels; ++c) {
    const QString name = QStringLiteral("通道%1").arg(c + 1);
    // The channel index travels as item data because the position in the box differs from it: with
    // %RH on channel 1 and ℃ on channel 2, the temperature box's entry 0 carries index 1.
    if (doc->m_unit[c] == UNIT_CELSIUS) m_dewTemperature->addItem(name, c);
    if (doc->m_unit[c] == UNIT_RELATIVE_HUMIDITY) m_dewHumidity->addItem(name, c);
  }
  // A dew point needs both a temperature and a humidity, so the three controls are enabled
  // together or not at all.
  const bool pair = m_dewTemperature->count() > 0 && m_dewHumidity->count() > 0;
  for (QWidget* w : {static_cast<QWidget*>(m_dewShown), static_cast<QWidget*>(m_dewTemperature),
                     static_cast<QWidget*>(m_dewHumidity)})
    w->setEnabled(pair);
  if (!pair) m_dewShown->setToolTip(QStringLiteral("需要一个℃通道和一个%RH通道"));
  settings->addWidget(m_dewShown);
  settings->addWidget(new QLabel(QStringLiteral("温度:"), this));
  settings->addWidget(m_dewTemperature);
  settings->addWidget(new QLabel(QStringLiteral("湿度:"), this));
  settings->addWidget(m_dewHumidity);
  layout->addLayout(settings);

  auto* note =
      new QLabel(QStringLiteral("各通道（双击下限、上限可改，只用于本次分析，不改记录）"), this);
  layout->addWidget(note);
  m_channels = new QTableWidget(this);
  m_channels->setObjectName(QStringLiteral("analysisChannels"));
  m_channels->verticalHeader()->hide();
  m_channels->setSelectionMode(QAbstractItemView::NoSelection);
  m_channels->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
  m_channels->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_channels->horizontalHeader()->setHighlightSections(false);
  const std::vector<std::string> header = ChannelTableHeader();
  m_channels->setColumnCount(int(header.size()));
  QStringList labels;
  for (const std::string& h : header) labels << Shown(h);
  m_channels->setHorizontalHeaderLabels(labels);
  m_channels->setRowCount(channels);
  const int rowHeight = QFontMetrics(font()).height() + 6;
  m_channels->verticalHeader()->setDefaultSectionSize(rowHeight);
  // Every channel in view without a scroll bar, up to eight.
  m_channels->setFixedHeight(rowHeight * std::max(channels, 1) + rowHeight + 24);
  layout->addWidget(m_channels);

  m_lists = new QTabWidget(this);
  m_lists->setObjectName(QStringLiteral("analysisLists"));
  m_excursions = new QTableView(m_lists);
  m_excursions->setObjectName(QStringLiteral("analysisExcursions"));
  // The model must be set before SizeColumns, which reads the headers through the view. The panel
  // is the parent of both list models and deletes them.
  m_excursionModel = new AnalysisRowsModel(ExcursionTableHeader(), this);
  m_excursions->setModel(m_excursionModel);
  SetUpList(m_excursions);
  // One sample text per column, in the order of ExcursionTableHeader; a changed column there needs
  // its sample changed here.
  SizeColumns(m_excursions, {"通道8", "超上限", "2024-03-05 08:00:00", "2024-03-05 08:00:00",
                             "100天00:00:00", "-1000.00", "2024-03-05 08:00:00"});
  m_excursions->setToolTip(QStringLiteral("单击一行在曲线上显示这段超限"));
  m_days = new QTableView(m_lists);
  m_days->setObjectName(QStringLiteral("analysisDays"));
  m_dayModel = new AnalysisRowsModel(DayTableHeader(), this);
  m_days->setModel(m_dayModel);
  SetUpList(m_days);
  // Samples in the order of DayTableHeader, as above.
  SizeColumns(m_days, {"2024-03-05", "通道8", "86400", "-1000.00", "00:00:00", "-1000.00",
                       "00:00:00", "-1000.000", "00:00:00", "00:00:00", "1000"});
  m_lists->addTab(m_excursions, QStringLiteral("超限列表"));
  m_lists->addTab(m_days, QStringLiteral("每日汇总"));
  layout->addWidget(m_lists, 1);

  // Connected after the initial values are set, so building the panel emits no optionsChanged or
  // dewPointChanged.
  connect(m_delay, &QSpinBox::valueChanged, this, &CAnalysisPanel::optionsChanged);
  connect(m_energy, &QDoubleSpinBox::valueChanged, this, &CAnalysisPanel::optionsChanged);
  connect(m_resetLimits, &QPushButton::clicked, this, &CAnalysisPanel::OnResetLimits);
  // itemChanged also fires when the program writes a cell; FillChannelTable raises m_filling so
  // that OnLimitEdited ignores those.
  connect(m_channels, &QTableWidget::itemChanged, this, &CAnalysisPanel::OnLimitEdited);
  connect(m_excursions, &QTableView::clicked, this, &CAnalysisPanel::OnExcursionClicked);
  connect(m_excursions, &QTableView::activated, this, &CAnalysisPanel::OnExcursionClicked);
  connect(m_dewShown, &QCheckBox::toggled, this, &CAnalysisPanel::dewPointChanged);
  // A different channel matters only while the curve is shown; otherwise the choice is simply read
  // when the box is ticked.
  connect(m_dewTemperature, &QComboBox::currentIndexChanged, this, [this] {
    if (m_dewShown->isChecked()) emit dewPointChanged();
  });
  connect(m_dewHumidity, &QComboBox::currentIndexChanged, this, [this] {
    if (m_dewShown->isChecked()) emit dewPointChanged();
  });
  FillChannelTable();
}

CAnalysisPanel::~CAnalysisPanel() = default;

// A copy of the current settings, so later edits in the panel do not reach an analysis already
// given its options. Limits are copied for every channel, including those the user has not set.
AnalysisOptions CAnalysisPanel::Options() const {
  AnalysisOptions o;
  std::copy(std::begin(m_limits), std::end(m_limits), std::begin(o.limits));
  o.delaySeconds = m_delay->value();
  o.activationEnergy = m_energy->value();
  return o;
}

// On false the two outputs are left untouched. On true they hold zero-based channel indexes, taken
// from the item data rather than from the position in the box.
bool CAnalysisPanel::DewPointShown(int* temperature, int* humidity) const {
  if (!m_dewShown->isChecked() || m_dewTemperature->count() == 0 || m_dewHumidity->count() == 0)
    return false;
  *temperature = m_dewTemperature->currentData().toInt();
  *humidity = m_dewHumidity->currentData().toInt();
  return true;
}

// Leaves the previous result on display while a new one is computed. The text is built from
// m_statusLines, not from the label, so repeated calls do not pile up the suffix.
void CAnalysisPanel::ShowRunning() {
  m_status->setText(m_statusLines.isEmpty() ? QStringLiteral("正在分析...")
                                            : m_statusLines + QStringLiteral("  (正在分析...)"));
}

// Takes shared ownership of the result; null clears the lists and leaves the channel table with
// names and typed limits.
void CAnalysisPanel::ShowResult(std::shared_ptr<const RecordAnalysis> result) {
  m_result = std::move(result);
  const RecordAnalysis* r = m_result.get();
  QStringList lines;
  if (r) {
    for (const std::string& line : AnalysisSettingLines(*m_doc, *r)) lines << Shown(line);
  }
  // The first two lines: range and settings; given limits show in the table.
  m_statusLines = lines.mid(0, 2).join('\n');
  m_status->setText(m_statusLines);
  FillChannelTable();
  if (!r) {
    m_order.reset();
    m_excursionModel->Reset(0, nullptr);
    m_dayModel->Reset(0, nullptr);
    return;
  }
  // The vector holds pointers into *r, so it is valid only as long as that result lives.
  auto order = std::make_shared<std::vector<const Excursion*>>(ExcursionsInOrder(*r));
  m_order = order;
  // Captured by value along with `order`: the row functions keep the result alive themselves, so
  // the pointers stay good until the models are reset, even once m_result has moved on to another
  // result.
  const auto keep = m_result;
  const CTalvoDoc* doc = m_doc;
  m_excursionModel->Reset(int(order->size()), [doc, keep, order](int row) {
    return ExcursionTableRow(*doc, *keep, *(*order)[size_t(row)]);
  });
  m_dayModel->Reset(int(r->days.size()),
                    [doc, keep](int row) { return DayTableRow(*doc, keep->days[size_t(row)]); });
  m_lists->setTabText(0, QStringLiteral("超限列表 (%1)").arg(order->size()));
  // The list has a row per day and channel, so the number of days is the rows divided by the
  // channels: 62 rows for 2 channels show 31. A result without channels shows 0 instead of
  // dividing by zero.
  m_lists->setTabText(1, QStringLiteral("每日汇总 (%1天)")
                             .arg(r->channels.empty() ? 0 : r->days.size() / r->channels.size()));
}

// Rewrites the whole table from m_result with m_limits on top. Called after each change to either,
// and after a rejected entry to put the former text back. m_filling stays set until the last cell
// is written, or these writes would come back as user edits.
void CAnalysisPanel::FillChannelTable() {
  m_filling = true;
  const int channels = m_channels->rowCount();
  for (int c = 0; c < channels; ++c) {
    std::vector<std::string> row;
    if (m_result && c < int(m_result->channels.size())) {
      row = ChannelTableRow(*m_doc, m_result->channels[size_t(c)]);
    } else {
      // No result for this channel yet: its name in the first column, the rest blank.
      row.assign(size_t(m_channels->columnCount()), std::string());
      row[0] = ChannelText(c);
    }
    for (int col = 0; col < int(row.size()); ++col) {
      QTableWidgetItem* item = m_channels->item(c, col);
      // Items are made on the first fill and reused afterwards.
      if (!item) {
        item = new QTableWidgetItem;
        m_channels->setItem(c, col, item);
      }
      const bool limit = col == COL_LOW || col == COL_HIGH;
      // Just the two limit columns can be edited; the other cells are enabled but read-only.
      item->setFlags(limit ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::ItemIsEnabled);
      QFont f = item->font();
      // Bold marks a limit that the user set for this analysis.
      f.setBold(limit && m_limits[c].given);
      item->setFont(f);
      std::string text = row[size_t(col)];
      if (limit) {
        item->setToolTip(QStringLiteral("双击修改；清空表示这一侧不设限"));
        // A limit just typed shows before the analysis with it arrives.
        const float v = col == COL_LOW ? m_limits[c].low : m_limits[c].high;
        // An infinite side shows as "-", which OnLimitEdited reads back as no limit, so a refill
        // does not change its meaning.
        if (m_limits[c].given) text = std::isfinite(v) ? ReadingText(*m_doc, c, v) : "-";
      }
      item->setText(Shown(text));
    }
  }
  m_channels->resizeColumnsToContents();
  m_filling = false;
}

// Takes a typed limit into m_limits. The pair is stored as a whole, so the side not edited is read
// from its displayed text too and becomes a given limit along with the new one. With "-" as the
// low and 25 typed as the high, the channel gets -infinity and 25.
void CAnalysisPanel::OnLimitEdited(QTableWidgetItem* item) {
  if (m_filling || !item) return;
  const int c = item->row();
  const int col = item->column();
  if ((col != COL_LOW && col != COL_HIGH) || c < 0 || c >= MAX_CHANNELS) return;
  // Both sides as the table now shows them: a number, or none for "-" or
  // an empty cell.
  float side[2] = {-kInfinity, kInfinity};
  for (int i = 0; i < 2; ++i) {
    const QTableWidgetItem* cell = m_channels->item(c, i == 0 ? COL_LOW : COL_HIGH);
    const QString text = cell ? cell->text().trimmed() : QString();
    // The side keeps its infinite start value.
    if (text.isEmpty() || text == QStringLiteral("-")) continue;
    double v = 0;
    // Checked as float because that is how it is stored: a number too large for float would become
    // infinite and pass for no limit.
    if (!ReadNumberText(text.toStdString(), &v) || !std::isfinite(float(v))) {
      ShowMessage(this, QStringLiteral("通道%1的%2 '%3' 不是数字，请重新输入")
                            .arg(c + 1)
                            .arg(i == 0 ? QStringLiteral("下限") : QStringLiteral("上限"))
                            .arg(text));
      // m_limits is still unchanged, so the refill replaces the bad entry with what was there
      // before.
      FillChannelTable();
      return;
    }
    side[i] = float(v);
  }
  // Equal limits are accepted, and a side without a limit cannot fail this test.
  if (side[0] > side[1]) {
    ShowMessage(this, QStringLiteral("通道%1的下限大于上限，请重新输入").arg(c + 1));
    FillChannelTable();
    return;
  }
  // Stored before the signal goes out, so a receiver that calls Options() at once gets the new
  // limits.
  m_limits[c] = {true, side[0], side[1]};
  m_resetLimits->setEnabled(true);
  FillChannelTable();
  emit optionsChanged();
}

// Drops the user's limits on every channel at once. The button stays disabled until OnLimitEdited
// accepts another entry.
void CAnalysisPanel::OnResetLimits() {
  for (AnalysisLimit& l : m_limits) l = AnalysisLimit();
  m_resetLimits->setEnabled(false);
  FillChannelTable();
  emit optionsChanged();
}

// Rows map straight to m_order, the same vector the list's model reads, so the row clicked and the
// excursion reported agree. The signal carries the excursion's first and last.
void CAnalysisPanel::OnExcursionClicked(const QModelIndex& index) {
  if (!m_order || !index.isValid()) return;
  // An index outside the present order is ignored rather than used to read past the vector.
  if (index.row() < 0 || index.row() >= int(m_order->size())) return;
  const Excursion& e = *(*m_order)[size_t(index.row())];
  emit excursionActivated(e.first, e.last);
}
