#pragma once
// The serial channel's error report on screen: a message box with the
// caption "Application Error", the error icon and no owner window. The
// search meets the same failing port in every round; while a box for one
// port and error is open, further reports of it are dropped instead of
// stacking boxes that block one another. Once it is closed, the next report
// shows again.
#include <QString>

// GUI thread only. Returns when the box is closed (or at once when the same
// report is already on screen).
void ShowPortError(const QString& text);
