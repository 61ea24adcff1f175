#pragma once
// The key table of the settings resource, the one copy that the launcher and packsmith
// share. Every byte i of the resource is stored XORed with key byte i mod 512, so the same
// call scrambles and unscrambles.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

constexpr std::size_t SettingsKeySize = 512;
extern const std::array<std::uint8_t, SettingsKeySize> SettingsKey;

void ScrambleSettings(std::span<std::uint8_t> bytes);
