#pragma once

#include "TVerb.h"

// packsmith show: prints everything a launcher holds, decoded.
extern const TVerb ShowVerb;
