#pragma once
// The verbs on single resources of any type.

#include <cstdint>
#include <string>

#include "TVerb.h"
#include "platform/ResourceContainer.h"

extern const TVerb AddVerb;
extern const TVerb ReplaceVerb;
extern const TVerb RemoveVerb;
extern const TVerb ListVerb;
extern const TVerb ExtractVerb;

// "RCDATA", "STRING" or the number, as list and show print a type.
std::string TypeText(std::uint16_t type);
