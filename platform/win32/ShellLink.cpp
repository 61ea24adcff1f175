/*
 * Writes a shortcut file through the shell's link object. The properties are set through
 * IShellLinkW, and the same object's IPersistFile then saves them to disk, so both interfaces must
 * be had before anything is set. COM has to be initialised on the calling thread beforehand.
 */
#include "platform/ShellLink.h"

// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include "WideText.h"

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
class TComRef {
 public:
  TComRef() = default;
  TComRef(const TComRef&) = delete;
  TComRef& operator=(const TComRef&) = delete;
  ~TComRef() {
    if (FInterface != nullptr) FInterface->Release();
  }
  T* operator->() const { return FInterface; }
  T** Out() { return &FInterface; }
  // For calls that store a new reference: the old pointer is overwritten without a release, so
  // this is for an empty reference only.
  void** OutVoid() { return reinterpret_cast<void**>(&FInterface); }

 private:
  T* FInterface = nullptr;
};

}  // namespace

ShellLinkResult SaveShellLink(const UnicodeString& folder, const UnicodeString& name,
                              const ShellLink& link) {
  TComRef<IShellLinkW> shellLink;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                shellLink.OutVoid()))) {
    return ShellLinkResult::NoLinkObject;
  }
  TComRef<IPersistFile> persistFile;
  if (FAILED(shellLink->QueryInterface(IID_IPersistFile, persistFile.OutVoid()))) {
    return ShellLinkResult::NoLinkObject;
  }
  const std::wstring target = WideText(link.target);
  shellLink->SetDescription(WideText(link.description).c_str());
  shellLink->SetPath(target.c_str());
  shellLink->SetWorkingDirectory(WideText(link.workingDirectory).c_str());
  // The shortcut shows the target's own first icon, index 0.
  if (FAILED(shellLink->SetIconLocation(target.c_str(), 0))) return ShellLinkResult::IconRefused;
  const std::wstring path = WideText(folder + u"\\" + name + u".lnk");
  // FALSE saves to the path without making it the object's current file.
  return SUCCEEDED(persistFile->Save(path.c_str(), FALSE)) ? ShellLinkResult::Saved
                                                           : ShellLinkResult::NotSaved;
}
