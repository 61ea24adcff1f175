#pragma once
// The application object: the main loop on the platform's event loop, termination, the
// standard exception display and the executable's path. One instance, `Application`,
// used from the main thread except where a method says otherwise.

#include "UnicodeString.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <exception>

class TComponent;
class TForm;

class TApplication {
 public:
  // Starts the event loop's back end on the calling thread, which becomes the main thread.
  void Initialize();
  // Shows the main form when it is hidden, then runs the main loop until Terminate; returns at
  // once when Terminate came first.
  void Run();
  // Any thread: ends the main loop at its next turn.
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // The standard exception display: a box with the title as caption and the message as
  // text, a "." added when the message ends in a character above ".".
  void ShowException(const std::exception& error);
  // Inside a catch block: shows the exception being handled.
  void HandleException();

  // Forms. CreateForm builds a form owned by the application, sets `reference` to it, then
  // runs its AfterConstruction (OnCreate, so the handler already sees the reference); the
  // first form created becomes the main form once its OnCreate has run.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T(FormOwner());
    reference = form;
    FormCreated(form);
  }
  // nullptr before the first CreateForm and after the main form was destroyed.
  TForm* MainForm() const { return FMainForm; }
  // The main form's window, as the taskbar calls name it; null while there is no main form.
  HWND MainFormHandle() const;
  // Minimizes the main form's window and every window it owns.
  void Minimize();
  // Frees every form CreateForm made, newest first; the main form is then none.
  void DestroyForms();
  // Called by a form's destructor.
  void FormDestroyed(TForm* form);

 private:
  TComponent* FormOwner();
  void FormCreated(TForm* form);

  // Owns the forms CreateForm made. Never freed at exit: forms outlive the main loop and go
  // with the process, after the event loop's statics their controls would still call on.
  TComponent* FFormOwner = nullptr;
  TForm* FMainForm = nullptr;              // borrowed from FFormOwner

 public:

  // Full path of the running executable.
  UnicodeString ExeName() const;
  // The caption of the exception display: the executable's name without its extension.
  UnicodeString Title() const;

  bool MainFormOnTaskBar = false;

 private:
  std::atomic<bool> FTerminated{false};
};

extern TApplication* const Application;
