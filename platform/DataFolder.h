#pragma once
// The current user's data folder, where programs keep files for that user only (the XDG base
// directories): $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share. The
// folder is not created and need not exist yet.

#include "Text.h"

// True with the folder (no trailing "/"), false when neither variable gives one.
bool GetUserDataFolder(UnicodeString& folder);
