#pragma once

#include "TVerb.h"

// packsmith icon: stores the launcher's icon (RCDATA "ICON") from a square PNG.
extern const TVerb IconVerb;
