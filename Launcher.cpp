// The launcher's entry point. Its arguments are not used and it returns 0: every way the
// program ends with another code goes through ExitProcess (bad base URL, broken embedded
// data) or the Close button.

#include <exception>

#include "Units/MainWnd.h"
#include "vcl/Exception.h"
#include "vcl/TApplication.h"

#if defined(_WIN32)
#include "platform/win32/Win32EventLoop.h"
#else
#include "platform/qt/QtEventLoop.h"
#endif

int main() {
#if defined(_WIN32)
  InstallWin32EventLoop();
#else
  InstallQtEventLoop();
#endif
  try {
    Application->Initialize();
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
