/*
 * Builds the settings dialog, fills its two fields from the settings files each time it is run,
 * and writes them back on OK. Browsing only changes the text in the folder field, so nothing
 * reaches the files until OK has passed the check and the save. Cancelling leaves the files as
 * they were.
 */
#include "realtime/set_sample_dlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "live/settings.h"
#include "res/resource.h"
#include "res/texts.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/res_qt.h"

using namespace res;

setSampleDlg::setSampleDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_SET_SAMPLE));
  setWindowTitle(U8(txt::kRealtimeSettingsCaption));
  setFixedSize(DluX(260), DluY(120));

  m_editFolder = new QLineEdit(this);
  SetControlId(m_editFolder, IDC_SAMPLE_FOLDER);
  m_editFolder->setGeometry(DluRect(8, 24, 210, 14));
  auto* browse = new QPushButton(QStringLiteral("..."), this);
  SetControlId(browse, IDC_SAMPLE_BROWSE);
  browse->setGeometry(DluRect(222, 24, 28, 14));

  m_comboInterval = new QComboBox(this);
  SetControlId(m_comboInterval, IDC_SAMPLE_INTERVAL);
  // Editable, so an interval outside the listed choices can be typed; NoInsert keeps typed text
  // from joining the list.
  m_comboInterval->setEditable(true);
  m_comboInterval->setInsertPolicy(QComboBox::NoInsert);
  for (const char* choice : kIntervalChoices) m_comboInterval->addItem(U8(choice));
  m_comboInterval->setGeometry(DluRect(8, 74, 100, 14));

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  SetControlId(ok, IDOK);
  ok->setDefault(true);
  ok->setGeometry(DluRect(140, 98, 50, 14));
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  SetControlId(cancel, IDCANCEL);
  cancel->setGeometry(DluRect(200, 98, 50, 14));

  connect(browse, &QPushButton::clicked, this, &setSampleDlg::OnBrowse);
  connect(ok, &QPushButton::clicked, this, &setSampleDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &setSampleDlg::reject);
}

// Loading here rather than in the constructor means a dialog run again shows the stored settings,
// not edits left from a cancelled run.
int setSampleDlg::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void setSampleDlg::OnInitDialog() {
  m_pathFile = QString::fromStdString(SettingsFilePath(PATH_FILE));
  // The folder the day files go to now: path.txt's, else the default one
  // followed by a path separator.
  m_folder = QString::fromStdString(ReadLogFolder());
  if (m_folder == QString::fromStdString(DefaultLogFolder())) m_folder += QLatin1Char('/');
  m_editFolder->setText(m_folder);
  std::string text;
  // The stored text is shown trimmed but unchecked; an unreadable interval is refused only when OK
  // is pressed.
  m_comboInterval->setEditText(ReadSettingsFile(SAMPLE_TIME_FILE, &text)
                                   ? QString::fromStdString(text).trimmed()
                                   : U8(DEFAULT_INTERVAL_TEXT));
}

void setSampleDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ResPatternBrush(IDB_PATTERN));
  p.setBackgroundMode(Qt::TransparentMode);
  // drawText takes the baseline at a point, so adding the ascent makes 10 and 90 the tops of the
  // lines: with an ascent of 12 the first baseline is at 22.
  const int ascent = p.fontMetrics().ascent();
  p.drawText(QPoint(10, 10 + ascent), U8(txt::kChooseFolderPrompt));
  p.drawText(QPoint(10, 90 + ascent), U8(txt::kChooseIntervalPrompt));
}

void setSampleDlg::OnBrowse() {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Folder;
  request.parent = this;
  request.title = U8(txt::kChooseFolderTitle);
  const FileDialogAnswer answer = AskFiles(request);
  // The cancel test comes first, so front() is not reached for a cancelled answer.
  if (!answer.cancelled() && !answer.paths.front().isEmpty())
    m_editFolder->setText(answer.paths.front());
}

void setSampleDlg::OnOK() {
  m_folder = m_editFolder->text();
  const std::string folder = m_folder.toStdString();
  const std::string interval = m_comboInterval->currentText().toStdString();
  // What cannot be read exactly is refused, and the dialog stays open.
  const RealtimeSettingsCheck check = CheckRealtimeSettings(folder, interval);
  // The focus goes to the folder for EmptyFolder and to the interval for every other refusal, so a
  // new folder check needs its own case here.
  if (check != RealtimeSettingsCheck::Ok) {
    ShowMessage(this, RealtimeSettingsCheckText(check));
    (check == RealtimeSettingsCheck::EmptyFolder ? static_cast<QWidget*>(m_editFolder)
                                                 : static_cast<QWidget*>(m_comboInterval))
        ->setFocus();
    return;
  }
  // Both files or neither.
  std::string error;
  if (!SaveRealtimeSettings(folder, interval, &error)) {
    ShowMessage(this, QString::fromStdString(error));
    return;
  }
  accept();
}
