#pragma once
// The record view's 分析 tab: the analysis of the displayed range as a table
// per channel, the excursion list and the daily summary, with the settings
// that change it for this analysis only (the limits in the channel table,
// the delay, ΔH) and the choice of the dew point curve on the chart.
//
// The panel computes nothing itself: the view runs AnalyseRecords off the
// GUI thread with Options() and hands the result to ShowResult. Every text
// it shows comes from records/analysis_text.h, as pellix-cli prints it.
#include <QWidget>
#include <memory>
#include <vector>

#include "records/analysis.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTableWidgetItem;
class AnalysisRowsModel;

class CAnalysisPanel : public QWidget {
  Q_OBJECT

 public:
  // `doc` must outlive the panel.
  explicit CAnalysisPanel(const CTalvoDoc* doc, QWidget* parent = nullptr);
  ~CAnalysisPanel() override;

  // Limits, delay and ΔH as set here; the range is the view's.
  AnalysisOptions Options() const;
  // The analysis of the displayed range is running: the figures shown are
  // those of the last one until the new one arrives.
  void ShowRunning();
  void ShowResult(std::shared_ptr<const RecordAnalysis> result);
  const std::shared_ptr<const RecordAnalysis>& Result() const { return m_result; }
  // Whether the dew point curve is to be drawn, and from which channels
  // (0-based).
  bool DewPointShown(int* temperature, int* humidity) const;

 signals:
  void optionsChanged();
  void dewPointChanged();
  // An excursion of records [first, last] was clicked.
  void excursionActivated(int first, int last);

 private:
  void FillChannelTable();
  void OnLimitEdited(QTableWidgetItem* item);
  void OnResetLimits();
  void OnExcursionClicked(const QModelIndex& index);

  const CTalvoDoc* m_doc;
  std::shared_ptr<const RecordAnalysis> m_result;
  std::shared_ptr<std::vector<const Excursion*>> m_order;  // the list's rows
  QString m_statusLines;
  AnalysisLimit m_limits[MAX_CHANNELS];
  bool m_filling = false;

  QLabel* m_status = nullptr;
  QSpinBox* m_delay = nullptr;
  QDoubleSpinBox* m_energy = nullptr;
  QPushButton* m_resetLimits = nullptr;
  QCheckBox* m_dewShown = nullptr;
  QComboBox* m_dewTemperature = nullptr;
  QComboBox* m_dewHumidity = nullptr;
  QTableWidget* m_channels = nullptr;
  QTabWidget* m_lists = nullptr;
  QTableView* m_excursions = nullptr;
  QTableView* m_days = nullptr;
  AnalysisRowsModel* m_excursionModel = nullptr;
  AnalysisRowsModel* m_dayModel = nullptr;
};
