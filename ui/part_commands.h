#pragma once
// The entry points of the desktop parts that the main frame opens by
// command. They are declared here, below the parts and the shell, and each is
// defined in its own part, so the shell puts the program together through
// them and never includes a part's dialogs or views.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QString;
class QWidget;
struct CTalvoDoc;
struct InstrumentInfo;
struct ReportJob;
enum ReportKind : int;

// ---- config/ --------------------------------------------------------------
// Each runs its dialog over the main frame's instrument record and shows the
// outcome's message; `statusReply` (STATUS_REPLY_SIZE bytes) receives the
// status re-read after a write.
// 32781: asks first, then the recording parameters.
void RunParameterCommand(QWidget* frame, InstrumentInfo& info, uint8_t* statusReply);
// 32790: the alarm limits.
void RunAlarmCommand(QWidget* frame, InstrumentInfo& info, uint8_t* statusReply);
// 32792: the SMS phone numbers.
void RunPhoneCommand(QWidget* frame, InstrumentInfo& info);

// ---- realtime/ ------------------------------------------------------------
// 32778: the real-time view for a child window; it closes its window once
// *stopRealtime is set (32788). `showAlarms` (when given) is told the
// channels in alarm (UTF-8 lines, none once all are back inside their
// limits) for the information bar.
QWidget* MakeRealtimeView(
    const InstrumentInfo& info, const int* stopRealtime,
    std::function<void(const std::vector<std::string>& lines)> showAlarms = {});
// The port list changed (a device came or went): a real-time view whose
// port was lost tries it again at once rather than at its next poll.
void RealtimePortsChanged(QWidget* view);
// 32785: the real-time settings dialog.
void RunRealtimeSettingsCommand(QWidget* frame);

// ---- view/ ----------------------------------------------------------------
// The report of what a record view shows (its displayed range and
// statistics; for the curve kinds its chart, drawn afresh for the range and
// channels shown). False when `view` is no record view with a document.
bool MakeShownReport(QWidget* view, ReportKind kind, ReportJob* job);
// The report of a whole document as a view showing all its records with
// every channel checked would print it, the chart drawn at a fixed
// page-sized plot (no window needed).
ReportJob MakeDocumentReport(const CTalvoDoc& doc, ReportKind kind);

// ---- archive_ui/ -----------------------------------------------------------
// "记录库...": the recordings of the record archive, found by recorder,
// title and date; `open` shows a recording the user opens in a record
// window. "审计记录...": the audit trail. Each window once; asked again, it
// comes to the front and searches anew.
void ShowArchiveWindow(
    QWidget* frame,
    std::function<void(std::unique_ptr<CTalvoDoc> doc, const QString& title)> open);
void ShowAuditWindow(QWidget* frame);
