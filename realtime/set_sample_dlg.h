#pragma once
// "实时采集设置": the folder of the day files and the poll interval, kept in
// path.txt and sampletime.txt of the settings folder. They take effect at the
// next opening of the real-time view. An empty folder or an interval that
// cannot be read exactly is refused, both files are written or neither, and
// a refusal or a failure is said while the dialog stays open.
#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;

class setSampleDlg : public QDialog {
  Q_OBJECT

 public:
  explicit setSampleDlg(QWidget* parent);

  QString m_folder;    // text of edit 1010
  QString m_pathFile;  // full path of path.txt
  QLineEdit* m_editFolder = nullptr;
  QComboBox* m_comboInterval = nullptr;

  int exec() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnInitDialog();
  void OnBrowse();
  void OnOK();
};
