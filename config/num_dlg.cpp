/*
 * Reads the phone numbers of an instrument into the dialog's fields and writes the edited ones
 * back. OnRead and OnWrite each take a PortLease, run one transfer through RunExchange and turn a
 * failed AttemptsEnd into a message. A successful read is kept in m_read and m_haveRead, which
 * OnWrite passes to AuditPhones as the earlier state. Writing does not depend on having read
 * first.
 */
#include "config/num_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "archive/audit.h"
#include "link/phones.h"
#include "platform/serial_port.h"
#include "res/resource.h"
#include "res/texts.h"
#include "ui/exchange.h"
#include "ui/message_box.h"
#include "ui/port_lease.h"
#include "ui/res_qt.h"

using namespace res;

CNumDlg::CNumDlg(QWidget* parent, const InstrumentInfo& info) : QDialog(parent), m_info(info) {
  setObjectName(QString::number(IDD_NUM));
  setWindowTitle(QStringLiteral("Dialog"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(18, 16, 18, 14);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);

  grid->addWidget(new QLabel(U8("手机个数："), this), 0, 0);
  m_count = new QComboBox(this);
  SetControlId(m_count, IDC_PHONE_COUNT);
  // The user can type a count as well as pick one, so OnWrite takes the text and not the list
  // index. NoInsert keeps typed texts out of the list.
  m_count->setEditable(true);
  m_count->setInsertPolicy(QComboBox::NoInsert);
  m_count->addItems({U8("1个"), U8("2个"), U8("3个")});
  m_count->setEditText(U8("3个"));
  grid->addWidget(m_count, 0, 1);

  const int ids[3] = {IDC_PHONE1, IDC_PHONE2, IDC_PHONE3};
  // Digits only, as typed or pasted.
  auto* digits =
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
  for (int p = 0; p < 3; ++p) {
    grid->addWidget(new QLabel(U8("号码") + QString::number(p + 1) + U8("："), this), p + 1, 0);
    m_numbers[p] = new QLineEdit(this);
    SetControlId(m_numbers[p], ids[p]);
    // The three fields share one validator, which belongs to the dialog. Its pattern also matches
    // an empty text, so a field can be cleared.
    m_numbers[p]->setValidator(digits);
    m_numbers[p]->setMinimumWidth(160);
    grid->addWidget(m_numbers[p], p + 1, 1);
  }
  auto* buttons = new QHBoxLayout;
  auto* read = new QPushButton(U8("读号码"), this);
  SetControlId(read, IDC_READ_PHONES);
  auto* write = new QPushButton(U8("写号码"), this);
  SetControlId(write, IDC_WRITE_PHONES);
  buttons->addStretch();
  buttons->addWidget(read);
  buttons->addWidget(write);
  grid->addLayout(buttons, 4, 0, 1, 2);
  connect(read, &QPushButton::clicked, this, &CNumDlg::OnRead);
  connect(write, &QPushButton::clicked, this, &CNumDlg::OnWrite);
}

void CNumDlg::OnRead() {
  PortLease lease;
  PhoneBook book;
  bool read = false;
  AttemptsEnd end = AttemptsEnd::Silent;
  const uint8_t address = m_info.m_address;
  const PortTarget port = lease.Port();
  const bool stopped = RunExchange(
      this, U8(txt::kWaitingPhonesRead),
      [&](const std::atomic<bool>* stop) { read = ReadPhones(port, address, &book, stop, &end); });
  if (!read) {
    // The port's own trouble is named first, then a cancel, then the general failure. `why` has to
    // be a named variable because the message uses its c_str().
    const std::string why = PortStatusText(PortStatusOf(end), port.channel);
    ShowMessage(this, !why.empty() ? why.c_str()
                      : stopped    ? txt::kCancelled
                                   : txt::kPhoneReadFailed);
    return;
  }
  lease.Reached();
  // Reached only after a successful read, so a failed one leaves the fields and the last book as
  // they were.
  m_read = book;
  m_haveRead = true;
  m_count->setEditText(QString::number(book.count) + U8("个"));
  // A count of 2 fills the first two fields; the second bound holds for a book with a count above
  // MAX_PHONES.
  for (int p = 0; p < book.count && p < MAX_PHONES; ++p)
    m_numbers[p]->setText(QString::fromStdString(book.numbers[p]));
}

void CNumDlg::OnWrite() {
  const int count = PhoneCountFromText(m_count->currentText().toStdString());
  std::string numbers[MAX_PHONES];
  // The texts of all fields are collected whatever the count, which goes along as a separate
  // argument.
  for (int p = 0; p < MAX_PHONES; ++p) numbers[p] = m_numbers[p]->text().toStdString();
  std::vector<uint8_t> frame;
  const PhoneCheck check = BuildWritePhones(m_info.m_address, count, numbers, &frame);
  // Checked before the lease is taken, so refused input does not touch the port.
  if (check != PhoneCheck::Ok) {
    ShowMessage(this, QString::fromStdString(PhoneCheckMessage(check, count, numbers)));
    return;
  }
  PortLease lease;
  const PortTarget port = lease.Port();
  AttemptsEnd written = AttemptsEnd::Silent;
  RunExchange(this, U8(txt::kWaitingPhonesWrite),
              [&](const std::atomic<bool>* stop) { written = WritePhones(port, frame, stop); });
  // Runs before the failure return, so failed and cancelled writes are audited too, with the last
  // argument false. Without an earlier read the old book is null.
  AuditPhones(m_info, m_haveRead ? &m_read : nullptr, count, numbers,
              written == AttemptsEnd::Accepted);
  if (written != AttemptsEnd::Accepted) {
    const std::string why = PortStatusText(PortStatusOf(written), port.channel);
    ShowMessage(this, !why.empty()                        ? why.c_str()
                      : written == AttemptsEnd::Cancelled ? txt::kPhoneWriteCancelled
                                                          : txt::kPhoneWriteFailed);
    return;
  }
  lease.Reached();
  ShowMessage(this, txt::kPhoneSetOk);
}
