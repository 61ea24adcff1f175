#pragma once
// The application object: the main loop on the platform's event loop, termination, the
// standard exception display and the executable's path. One instance, `Application`,
// used from the main thread except where a method says otherwise.

#include <atomic>
#include <exception>

#include "UnicodeString.h"
#include "platform/MessageBox.h"  // HWND

class TApplication {
 public:
  // Starts the event loop's back end on the calling thread, which becomes the main thread.
  void Initialize();
  // Runs the main loop until Terminate; returns at once when Terminate came first.
  void Run();
  // Any thread: ends the main loop at its next turn.
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // The standard exception display: a box with the title as caption and the message as
  // text, a "." added when the message ends in a character above ".".
  void ShowException(const std::exception& error);
  // Inside a catch block: shows the exception being handled.
  void HandleException();

  // Full path of the running executable.
  UnicodeString ExeName() const;
  // The caption of the exception display: the executable's name without its extension.
  UnicodeString Title() const;

  bool MainFormOnTaskBar = false;
  // The main form's window, as the taskbar calls name it; set by the form that becomes the
  // main form, null before.
  HWND MainFormHandle() const { return FMainFormHandle; }
  void SetMainFormHandle(HWND handle) { FMainFormHandle = handle; }

 private:
  HWND FMainFormHandle = nullptr;
  std::atomic<bool> FTerminated{false};
};

extern TApplication* const Application;
