#pragma once
// What the record view needs from the main frame, given to it as functions
// so the view does not depend on the shell (the shell creates the views).
// The main frame fills these once at start; unset entries do nothing (the
// login flags then read as not logged in).
#include <functional>
#include <string>
#include <vector>

#include "link/info_tree.h"

class QWidget;
struct CTalvoDoc;

struct ViewHost {
  // The main frame's m_isAdmin and m_isLoggedIn.
  std::function<void(int* isAdmin, int* isLoggedIn)> loginFlags;
  // Shows a document's items in the information bar.
  std::function<void(const std::vector<InfoItem>& items)> showInfo;
  // Copies a document's average, minimum and maximum into the main frame's
  // history buffer.
  std::function<void(const CTalvoDoc& doc)> copyStatistics;
  // Runs the title dialog (CSetTitleDlg) on the two code page 936 texts;
  // false when it was cancelled.
  std::function<bool(QWidget* parent, std::string* user, std::string* title)> editTitle;
};

extern ViewHost g_viewHost;
