#pragma once
// Application-wide flags and counters that the main frame reads and the
// record documents, views and the real-time view change. Plain C++ so the
// document code can set them without knowing about windows.
//
// All of them are touched on the GUI thread only.

// A record document opened through the file-open path is open; the
// instrument commands are disabled meanwhile.
extern bool fileDocumentOpen;
// A document has read itself from a file; the start-up connection (search
// timers, connecting dialog) does nothing while it is set. Cleared when a
// document is constructed.
extern int loadedFromFile;
// Number of open record and real-time views; the main frame paints its
// background only while it is 0.
extern int g_openViewCount;
// One-shot: the next child window closes without the save question.
extern int g_skipClosePrompt;
