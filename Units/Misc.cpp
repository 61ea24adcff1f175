#include "Misc.h"

#include "platform/DesktopFolder.h"
#include "platform/ShellLink.h"
#include "vcl/Assert.h"
#include "vcl/Exception.h"

void CreateDesktopIcon(const UnicodeString& Target, const UnicodeString& Name,
                       const UnicodeString& WorkingDir, const UnicodeString& Description) {
  if (Name.empty()) return;
  UnicodeString desktop;
  if (!GetDesktopFolder(desktop)) return;
  // A name that is not a plain file name cannot be saved, as on a desktop that refuses the
  // characters; it never reaches another folder.
  if (Name.find_first_of(u"/\\", 0) != UnicodeString::npos ||
      Name.find(u'\0') != UnicodeString::npos) {
    return;
  }
  switch (SaveShellLink(desktop, Name, ShellLink{Target, WorkingDir, Description})) {
    case ShellLinkResult::Saved:
    case ShellLinkResult::NotSaved: break;  // a failed save is not reported
    case ShellLinkResult::NoLinkObject: throw Exception(u"The shell link object is not available");
    case ShellLinkResult::IconRefused: AssertionFailure("Units\\Misc", __LINE__);
  }
}
