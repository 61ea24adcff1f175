#pragma once
// What the window hands to a new update thread. The thread's run keeps a copy; the window is
// borrowed: it outlives every update thread.

#include "Units/ManifestKey.h"
#include "vcl/UnicodeString.h"

class IUpdateWindow;

struct DownloadSettings {
  UnicodeString baseUrl;   // must end with "/"
  UnicodeString gamePath;  // relative to the launcher's folder; places "data.dat"
  bool fullCheck = false;  // hash every file
  IUpdateWindow* window = nullptr;  // the bars, labels, buttons and language rows
  bool skipPeerCheck = false;       // no TLS certificate verification
  bool skipHostCheck = false;       // no TLS host-name verification
  ManifestKeys manifestKeys{};      // none: the manifest is taken unsigned
  int retries = 0;                  // how often a transfer that failed for a transient cause
                                    // is tried again (Retry.h); 0: once only
};
