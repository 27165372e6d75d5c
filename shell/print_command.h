#pragma once
// The printed report from the shell's side: command 32783 on a record view,
// and `pellix --print FILE --pdf OUT.pdf [--data] [--curve] [--pdfa]
// [--force]`, which renders the report of a record file without a window.
// OUT is never the record file itself, and an existing OUT is replaced only
// with --force; the PDF appears only when it was written whole.
class QWidget;

// Command 32783 on a record view (anything else is left alone): asks what
// to print (CPrintChooseDlg), draws the chart afresh when the curve is
// printed, and runs the print job on the view's displayed range.
// The login level goes on the report's first page.
void PrintRecordView(QWidget* view, int isAdmin, int isLoggedIn);

// True when the command line asks for a report without a window.
bool IsPrintCommandLine(int argc, char** argv);
// Runs it on the offscreen platform: 0 when the PDF was written, 1 on a
// failure (the message on stderr), 2 on a usage error.
int RunPrintCommandLine(int argc, char** argv);
