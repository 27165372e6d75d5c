/*
 * Turns a FileDialogRequest into a configured QFileDialog, runs it modally and packs the choice
 * into a FileDialogAnswer. An installed hook gets the request instead, before a dialog object
 * exists. A cancelled dialog gives the default answer, with no paths.
 */
#include "ui/file_dialog.h"

#include <QFileDialog>

FileDialogHook g_fileDialogHook;

FileDialogAnswer AskFiles(const FileDialogRequest& request) {
  if (g_fileDialogHook) return g_fileDialogHook(request);
  QFileDialog dlg(request.parent);
  if (!request.filters.isEmpty()) dlg.setNameFilters(request.filters);
  if (!request.title.isEmpty()) dlg.setWindowTitle(request.title);
  switch (request.mode) {
    case FileDialogRequest::Open:
      dlg.setAcceptMode(QFileDialog::AcceptOpen);
      dlg.setFileMode(QFileDialog::ExistingFile);
      break;
    case FileDialogRequest::OpenMany:
      dlg.setAcceptMode(QFileDialog::AcceptOpen);
      dlg.setFileMode(QFileDialog::ExistingFiles);
      break;
    case FileDialogRequest::Save:
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      // AnyFile lets the user name a file that does not exist yet.
      dlg.setFileMode(QFileDialog::AnyFile);
      if (!request.defaultSuffix.isEmpty()) dlg.setDefaultSuffix(request.defaultSuffix);
      if (!request.defaultName.isEmpty()) dlg.selectFile(request.defaultName);
      break;
    case FileDialogRequest::Folder:
      dlg.setAcceptMode(QFileDialog::AcceptOpen);
      dlg.setFileMode(QFileDialog::Directory);
      dlg.setOption(QFileDialog::ShowDirsOnly);
      break;
  }
  FileDialogAnswer answer;
  if (dlg.exec() != QDialog::Accepted) return answer;
  answer.paths = dlg.selectedFiles();
  // indexOf gives -1 when the dialog's filter is not in the request, as with an empty filter list;
  // that becomes 0.
  answer.filterIndex = std::max<qsizetype>(0, request.filters.indexOf(dlg.selectedNameFilter()));
  return answer;
}
