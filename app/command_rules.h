#pragma once
// When each main frame command is enabled. Plain C++ so the rule table can
// be read (and tested) apart from the widgets that apply it.

struct CommandState {
  bool fileDocumentOpen = false;   // a record document opened from a file is open
  bool isAdmin = false;            // an administrator is logged in
  bool recordChildActive = false;  // the active child window shows a record document
  bool realtimeOpen = false;       // the real-time view holds the instrument's port
};

// True when command `id` may run now. Commands that talk to the instrument
// are off while a record document opened from a file is open; the CSV
// conversion and the credentials dialog need an administrator; the document commands (close, save,
// save as, print) need an active record document; everything else is
// always on. Connection state and login level play no other part. While
// the real-time view is open it holds the port, so the commands that would
// talk to the instrument besides it are off (they could only fail).
bool IsCommandEnabled(int id, const CommandState& state);
// Whether a command is off only because the real-time view holds the port.
bool HeldByRealtime(int id, const CommandState& state);
