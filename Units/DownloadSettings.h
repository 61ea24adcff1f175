#pragma once
// What the window hands to a new update thread. The thread keeps a copy; the controls and
// the language rows are borrowed: the window owns them and keeps them alive longer than any
// update thread.

#include "vcl/UnicodeString.h"

class TALProgressBar;
class TImgBtn;
class TLabel;
class TStringList;

struct DownloadSettings {
  UnicodeString baseUrl;   // must end with "/"
  UnicodeString gamePath;  // relative to the launcher's folder; places "data.dat"
  bool fullCheck = false;  // hash every file
  TLabel* statusLabel = nullptr;
  TLabel* sizeLabel = nullptr;
  TLabel* speedLabel = nullptr;
  TALProgressBar* fileBar = nullptr;
  TALProgressBar* totalBar = nullptr;
  TImgBtn* startButton = nullptr;
  TImgBtn* fullCheckButton = nullptr;
  const TStringList* texts = nullptr;  // rows 0 to 17 of the current language
  bool skipPeerCheck = false;          // no TLS certificate verification
  bool skipHostCheck = false;          // no TLS host-name verification
};
