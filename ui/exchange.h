#pragma once

#include <QString>
#include <atomic>
#include <functional>

class QWidget;

// Runs `work` on a worker thread while the caller waits for it: the windows
// stay painted and timers keep running, but user input to the windows that
// were open when the wait began is swallowed (a second click on a command
// does nothing), the cursor is busy, and after half a second a small note
// says what the program is waiting for. Returns once `work` has returned.
//
// `work` must be plain core code: no widgets and no message boxes inside.
// Message boxes opened by timers during the wait (a device removal) stay
// usable. Waits may nest.
void RunExchange(QWidget* parent, const QString& waitingFor, const std::function<void()>& work);

// The same for an exchange that can be stopped: the note has a "取消"
// button, which sets the flag `work` is given (the core's exchanges end at
// their next attempt boundary when it is set; the note then says it is
// stopping). Returns true when the user asked to stop.
bool RunExchange(QWidget* parent, const QString& waitingFor,
                 const std::function<void(const std::atomic<bool>* stop)>& work);

// Delay before the note appears, in milliseconds (tests shorten it).
inline int g_exchangeNoteDelayMs = 500;
