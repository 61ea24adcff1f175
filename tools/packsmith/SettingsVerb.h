#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// packsmith settings: writes the launcher's settings resource. `argv[0]` is the verb.
int SettingsVerb(int argc, char** argv);

// The settings resource's bytes as stored (scrambled) for the six texts in their order.
// Raises TUsageError naming option `names[i]` when a text has more than 65535 code units.
std::vector<std::uint8_t> EncodeSettings(const std::array<std::u16string, 6>& texts,
                                         const std::array<const char*, 6>& names);
