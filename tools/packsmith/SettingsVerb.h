#pragma once

#include "TVerb.h"

// packsmith settings: writes the given fields of the settings resource (RCDATA 64832).
extern const TVerb SettingsVerb;
