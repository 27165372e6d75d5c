#include "shell/app.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>

#include "app/app_globals.h"
#include "print/print_report.h"
#include "res/resource.h"
#include "shell/main_frame.h"
#include "shell/settings.h"
#include "ui/res_qt.h"

void SetApplicationIdentity() {
  // "PELLIX", the application title, is also the name the toolkit shows.
  QApplication::setApplicationName(QString::fromUtf8(kProfileApp));
  QApplication::setWindowIcon(res::ResIcon(res::IDI_APP));
  // The installed menu entry (pellix.desktop): desktops match windows to it.
  QGuiApplication::setDesktopFileName(QStringLiteral("pellix"));
}

CTalvoApp::CTalvoApp(int& argc, char** argv) : m_app(argc, argv) { SetApplicationIdentity(); }

CTalvoApp::~CTalvoApp() { m_mainFrame.reset(); }

bool CTalvoApp::LoadToolkitTranslation(QTranslator* translator) {
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), dir)) return false;
  return QCoreApplication::installTranslator(translator);
}

bool CTalvoApp::InitInstance() {
  // The recent-file list of earlier builds comes along once.
  CarryOverOldProfile(OldProfilePath(), ProfilePath());
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  LoadToolkitTranslation(&m_toolkitTranslator);
  InstallPrintDialogTexts();

  m_mainFrame = std::make_unique<CMainFrame>();
  // Without a window manager "maximised" means nothing; fill the screen then.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    m_mainFrame->setGeometry(screen->availableGeometry());
  m_mainFrame->showMaximized();

  // A record file on the command line opens it; without one no document is
  // made. A file that cannot be opened ends the program.
  if (!OpenStartupFile(*m_mainFrame, QCoreApplication::arguments())) return false;
  m_mainFrame->update();
  return true;
}

bool OpenStartupFile(CMainFrame& frame, const QStringList& args) {
  for (int i = 1; i < args.size(); ++i) {
    if (args[i].startsWith(QLatin1Char('-'))) continue;  // toolkit options are already taken
    // Set before reading, as the document's own read does: the search and
    // its connecting dialog stay away while the file opens or its error is
    // on screen.
    loadedFromFile = 1;
    return frame.OpenRecordFile(args[i]);
  }
  return true;
}

int CTalvoApp::Run() { return m_app.exec(); }
