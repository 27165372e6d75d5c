#pragma once
// The one way the desktop program asks for file names. Every open and save
// dialog goes through AskFiles, so tests can answer them by replacing
// g_fileDialogHook, the way g_messageHook answers message boxes.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct FileDialogRequest {
  enum Mode { Open, OpenMany, Save, Folder };  // Folder: an existing folder
  Mode mode = Open;
  QWidget* parent = nullptr;
  QStringList filters;    // Qt name filters, "数据记录仪文件(*.Pellixx)"
  QString defaultSuffix;  // save dialogs: appended by the dialog when none is typed
  QString defaultName;    // save dialogs: proposed file name
  QString title;          // caption; empty: the toolkit's own
};

struct FileDialogAnswer {
  QStringList paths;    // empty: cancelled
  int filterIndex = 0;  // index into the request's filters of the chosen filter
  bool cancelled() const { return paths.isEmpty(); }
};

// Replaced by tests: receives every file dialog request and answers it.
// Empty (the default): a real modal QFileDialog (save dialogs ask before
// replacing a file).
using FileDialogHook = std::function<FileDialogAnswer(const FileDialogRequest&)>;
extern FileDialogHook g_fileDialogHook;

FileDialogAnswer AskFiles(const FileDialogRequest& request);
