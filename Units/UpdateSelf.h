#pragma once
// The self-update of an update run: a running executable cannot overwrite itself, so the new
// launcher arrives beside it as "<self path>.new" (or under the self path itself when the
// launcher runs under another name), and "update.sh" waits for this process to end, puts the
// new file in place and starts it (see UpdateScript.h).

#include "Units/file_utils.h"
#include "vcl/UnicodeString.h"

class TUpdateRun;

// For a self entry with a non-empty path. 0: the launcher's own file already has the
// entry's digest. 1: the new launcher has arrived and passed its digest check, "update.sh"
// has been started to put it in place and the application is ending. -1: the update did not
// happen and has been reported ("Unable to download...", status row 3); this includes a self
// path that the script could not carry safely, which is refused before any transfer. Needs
// the run's `transferHandle` (reset after the manifest fetch); releases it after a successful
// transfer.
int UpdateSelf(TUpdateRun& run, const File& self);

// True when `path` may name the launcher's new file in the update script: it stays inside
// the installation folder and holds no double quote, no percent sign and no character
// below U+0020.
bool IsSelfUpdatePath(const UnicodeString& path);
