// The launcher's entry point. Its arguments are not used, but for "--version" alone, which
// prints the version and starts nothing. It returns 0: every way the program ends with
// another code goes through ExitProcess (bad base URL, broken embedded data) or the Close
// button.

#include <cstdio>
#include <cstring>
#include <exception>

#include "ProjectVersion.h"
#include "Units/FolderLock.h"
#include "Units/MainWnd.h"
#include "platform/Process.h"
#include "vcl/Exception.h"
#include "vcl/TApplication.h"

#if defined(_WIN32)
#include "platform/win32/Win32EventLoop.h"
#else
#include "platform/qt/QtEventLoop.h"
#endif

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("launcher %s\n", ProjectVersion);
    return 0;
  }
#if defined(_WIN32)
  InstallWin32EventLoop();
#else
  InstallQtEventLoop();
#endif
  try {
    Application->Initialize();
    // Manifest paths are relative to the launcher's folder; a second launcher there ends.
    if (!EnterLauncherFolder()) ExitProcess(0);
    Application->MainFormOnTaskBar = true;
    // MainForm is set before its creation handler runs, which is how the handler tells the
    // shadow window from the interactive one.
    Application->CreateForm(MainForm);
    Application->CreateForm(MainFormFG);
    Application->Run();
    // The application destroys both windows; the interactive one first waits for a run that
    // is still going (a close asked for by the system) to stop.
    Application->DestroyForms();
  } catch (const std::exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(Exception(u""));
  }
  return 0;
}
