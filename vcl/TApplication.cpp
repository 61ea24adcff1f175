/*
 * Holds the one application object, which tracks the main form, runs the event loop and shows
 * exceptions in message boxes. The first form passed to FormCreated becomes the main form, which
 * Run shows if hidden before entering the loop. DestroyForms deletes FFormOwner and forgets both
 * pointers.
 */
#include "TApplication.h"

#include <string>

#include "Exception.h"
#include "TComponent.h"
#include "TForm.h"
#include "platform/EventLoop.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

namespace {
TApplication theApplication;
}

TApplication* const Application = &theApplication;

HWND TApplication::MainFormHandle() const {
  return FMainForm != nullptr ? FMainForm->Handle() : nullptr;
}

void TApplication::Initialize() { InitEventLoop(); }

void TApplication::Run() {
  // If Terminate was called before Run, the loop is never entered.
  if (FTerminated) return;
  if (FMainForm != nullptr && !FMainForm->Visible()) FMainForm->Show();
  RunEventLoop();
}

void TApplication::Terminate() {
  FTerminated = true;
  QuitEventLoop();
}

void TApplication::ShowException(const std::exception& error) {
  UnicodeString message;
  if (const auto* own = dynamic_cast<const Exception*>(&error)) {
    message = own->Message();
  } else {
    message = Utf8ToUnicode(error.what());
  }
  // Compares code units: a final letter or digit gains a full stop, while '.', '!' and ')' do not.
  if (!message.empty() && message.back() > u'.') message += u'.';
  MessageBox(nullptr, message, Title(), MB_OK | MB_ICONERROR);
}

void TApplication::HandleException() {
  try {
    // Rethrows the exception being handled to find its type, so call this only while one is being
    // handled; otherwise the process terminates.
    throw;
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(Exception(u"Unknown exception"));
  }
}

TComponent* TApplication::FormOwner() {
  if (FFormOwner == nullptr) FFormOwner = new TComponent(nullptr);
  return FFormOwner;
}

void TApplication::FormCreated(TForm* form) {
  form->AfterConstruction();
  if (FMainForm == nullptr) FMainForm = form;
}

void TApplication::Minimize() {
  if (FFormOwner == nullptr) return;
  for (int i = 0; i < FFormOwner->ComponentCount(); ++i) {
    if (auto* form = dynamic_cast<TForm*>(FFormOwner->Components(i))) form->Minimize();
  }
}

void TApplication::DestroyForms() {
  delete FFormOwner;
  FFormOwner = nullptr;
  FMainForm = nullptr;
}

void TApplication::FormDestroyed(TForm* form) {
  // Keeps MainFormHandle from calling through a dangling pointer.
  if (FMainForm == form) FMainForm = nullptr;
}

UnicodeString TApplication::ExeName() const { return GetModuleFileName(); }

UnicodeString TApplication::Title() const {
  UnicodeString name = ExtractFileName(ExeName());
  const auto dot = name.rfind(u'.');
  // Only the last extension goes: "a.b.exe" gives "a.b", and a name whose only dot comes first
  // stays whole.
  if (dot != UnicodeString::npos && dot > 0) name.erase(dot);
  return name;
}
