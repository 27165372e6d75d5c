#pragma once
// The application object: owns the QApplication, loads the toolkit's Chinese
// texts, creates the main frame maximised and opens a record file named on
// the command line.
#include <QApplication>
#include <QTranslator>
#include <memory>

class CMainFrame;

// The record file named on the command line (`args` as the program got
// them, the toolkit's own options already taken out), if any: the start-up
// search keeps quiet from the moment a file is named, so a file that cannot
// be opened shows its error without the connecting dialog over it. False
// when a named file could not be opened (the reason has been shown).
bool OpenStartupFile(CMainFrame& frame, const QStringList& args);

// The program's names for the toolkit: organisation and application name
// (they name the settings file), the window icon and the desktop file. The
// name shown is the application name, PELLIX, and is not set apart: a
// display name set of its own is appended by Qt to every window title
// ("PELLIX - [Pellix1] — PELLIX"), while the main frame's title already
// begins with the program's name.
void SetApplicationIdentity();

class CTalvoApp {
 public:
  CTalvoApp(int& argc, char** argv);
  ~CTalvoApp();

  // False when the program must end at once (a record file named on the
  // command line could not be opened).
  bool InitInstance();
  int Run();

  CMainFrame* MainFrame() const { return m_mainFrame.get(); }

  // Loads qtbase_zh_CN so the toolkit's own buttons and dialogs speak
  // Chinese (确定, 取消, ...). False when the translation is missing.
  static bool LoadToolkitTranslation(QTranslator* translator);

 private:
  QApplication m_app;
  QTranslator m_toolkitTranslator;
  std::unique_ptr<CMainFrame> m_mainFrame;
};
