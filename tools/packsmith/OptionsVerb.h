#pragma once

#include "TVerb.h"

// packsmith options: writes the link targets and TLS switches (RCDATA "OPTIONS").
extern const TVerb OptionsVerb;
