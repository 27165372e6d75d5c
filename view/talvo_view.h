#pragma once
// CTalvoView: the view of one record document. Three tabs, 曲线 (the curve
// chart, drawn by the view itself), 数据 (the data list) and 分析 (the
// analysis of the displayed range), over the channel list with one checked
// row per channel, and the buttons 查找, 恢复, 拖动 and 缩放. Everything shown
// comes from the document's records between m_viewFirst and m_viewEnd; zoom,
// drag, restore, find and a click on an excursion move that range.
//
// The view never changes a record. Find and zoom hand the chosen span to the
// document's SetRange, which keeps it as the save range only for a logged-in
// user; modify (double click) edits the document's user name and title.
#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "records/analysis.h"
#include "view/chart_math.h"
#include "view/chart_render.h"

class CAnalysisPanel;
class QCheckBox;
class QPushButton;
class QTabBar;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class DataListModel;
class DataListTableModel;
struct CTalvoDoc;

class CTalvoView : public QWidget {
  Q_OBJECT

 public:
  // `doc` must outlive the view.
  explicit CTalvoView(CTalvoDoc* doc, QWidget* parent = nullptr);
  ~CTalvoView() override;

  CTalvoDoc* GetDocument() const { return m_doc; }

  // Draws the chart of the displayed range into its pixel copy and puts the
  // range's statistics into the channel list. Paint calls it whenever the
  // range, the checked channels or the size changed.
  void DrawChart();
  // Binds the data list to the displayed range.
  void FillDataList();
  // Places the controls for the current size.
  void LayoutControls();

  // Commands
  void OnRestore();           // 1041 恢复: all records
  void OnFind();              // 1042 查找: the time dialog
  void OnModify();            // double click: user name and title
  void SetDragMode(bool on);  // 1050 拖动
  void SetZoomMode(bool on);  // 1055 缩放
  void SwitchTab(int index);  // 1032: 0 曲线, 1 数据, 2 分析
  // Shows records [first, last] of an excursion on the chart, with some
  // records either side.
  void ShowExcursion(int first, int last);

  // The data list's rows (the export and the printed report read them).
  const DataListModel& DataList() const;
  // The chart's pixel copy (the printed report prints it).
  const QImage& ChartImage() const { return m_chart.image; }
  // The analysis of the displayed range with the settings of the 分析 tab
  // (null until the first one is done); the one shown, which may be of an
  // earlier range while AnalysisRunning().
  const std::shared_ptr<const RecordAnalysis>& Analysis() const { return m_analysis; }
  bool AnalysisRunning() const { return m_analysisRunning; }
  // The settings of the 分析 tab for the displayed range.
  AnalysisOptions AnalysisSettings() const;
  CAnalysisPanel* AnalysisPanel() const { return m_analysisPanel; }
  bool ChannelChecked(int channel) const;
  void SetChannelChecked(int channel, bool checked);

  // ---- display state ----
  int m_viewFirst = 0;  // displayed range [m_viewFirst, m_viewEnd)
  int m_viewEnd = 0;
  int m_curveShown = 1;  // 1 while the 曲线 tab is selected
  QColor m_channelColor[CHART_CHANNELS];
  std::string m_kindName[CHART_CHANNELS];  // code page 936
  std::string m_unitName[CHART_CHANNELS];
  float m_viewMax[CHART_CHANNELS] = {};
  float m_viewMin[CHART_CHANNELS] = {};
  float m_viewAverage[CHART_CHANNELS] = {};
  QRect m_chartRect;

  // ---- chart state ----
  double m_xScale = 1.0;
  int m_dragMode = 0;
  int m_zoomMode = 0;
  int m_buttonDown = 0;
  int m_chartDrawn = 0;  // the read-out works only after a drawing
  ZoomBand m_band;
  int m_lastDragX = 0;
  // Dragging towards earlier records stops here: the first record the
  // window opened with (the file tag's index, else 0).
  int m_dragFloor = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void BuildControls();
  void OnInitialUpdate();
  int HeldRecords() const;
  ChartGeometry Geometry() const;
  void ChartChanged();
  void RangeChanged();
  void HandToDocument();
  void ShowFigures(int channel, float max, float min, float average, bool null);
  void OnChannelChanged(QTreeWidgetItem* item, int column);
  void ReadOut(int x, int y);
  void UpdateCursor();
  // The analysis runs on a worker thread, one at a time; a request while
  // one runs starts another when it is done, and only the newest result is
  // shown.
  void RequestAnalysis();
  void StartAnalysis();
  void OnAnalysisDone(std::shared_ptr<const RecordAnalysis> result, uint64_t generation);
  // The dew point of the displayed range for the chart (nullptr: not shown).
  const float* DewPointCurve(float* low, float* high, QString* label);

  CTalvoDoc* m_doc;
  ChartPicture m_chart;  // m_chart.image is the pixel copy
  ChartReadout m_readout;
  bool m_chartDirty = true;
  bool m_infoShown = false;
  bool m_checked[CHART_CHANNELS] = {};

  QTabBar* m_tabs = nullptr;
  QTreeWidget* m_channelList = nullptr;
  QTableView* m_dataList = nullptr;
  DataListTableModel* m_dataModel = nullptr;
  QPushButton* m_restore = nullptr;
  QPushButton* m_find = nullptr;
  QPushButton* m_drag = nullptr;
  QPushButton* m_zoom = nullptr;
  QCheckBox* m_axes = nullptr;
  CAnalysisPanel* m_analysisPanel = nullptr;

  std::shared_ptr<const RecordAnalysis> m_analysis;
  std::thread m_analysisThread;
  bool m_analysisRunning = false;
  uint64_t m_analysisGeneration = 0;
  // Dew point values of the range and channels in m_dewKey, CHART_CHANNELS
  // floats apart, and their lowest and highest reading.
  std::vector<float> m_dewValues;
  int m_dewKey[4] = {-1, -1, -1, -1};
  float m_dewLow = 1, m_dewHigh = 0;
};

// The font of the record view's controls: 9 points in a CJK face that
// exists on the system.
QFont ViewFont();
