#pragma once
// Message boxes, callable from any thread; a box blocks only its caller.
//
// When the environment variable LAUNCHER_MSGBOX_LOG names a file, every box appends one
// JSON line {"caption":…,"text":…,"flags":…} to it and returns IDOK at once (automation of
// tests). Otherwise the box goes to the presenter that the window back end installs, and
// without one it is written to stderr and answered with IDOK.

#include "Text.h"
#include "WinTypes.h"

#include <functional>

enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};

enum : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDYES = 6,
  IDNO = 7,
};

int MessageBox(HWND owner, const UnicodeString& text, const UnicodeString& caption,
               unsigned flags);

using MessageBoxPresenter =
    std::function<int(const UnicodeString& text, const UnicodeString& caption, unsigned flags)>;

// Installed once by the window back end before any thread can show a box.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);
