#pragma once
// The launcher's embedded settings and the start-up steps that read them.
//
// The settings resource is RCDATA 64832 of the program's own module. Its bytes are scrambled
// with the shared key table (SettingsKey.h); the plain content is six texts one after the
// other, each a u16 little-endian count n of UTF-16 code units followed by those n units in
// UTF-16LE: extra text, base URL, shortcut name, skip-shortcut switch, spare switch, game
// path. Bytes after the sixth text are ignored. A resource that ends early is never read
// past: a text whose count or units are not all there, and every text after it, reads as
// empty.

#include "vcl/UnicodeString.h"

#include <cstdint>
#include <span>

constexpr std::uint16_t SettingsResourceId = 64832;

struct Settings {
  UnicodeString extraText;     // kept, read by nothing
  UnicodeString baseUrl;       // the update server; must end with "/"
  UnicodeString shortcutName;  // desktop shortcut's name; empty means no shortcut
  UnicodeString gamePath;      // the game executable, relative to the launcher's folder
  bool skipShortcut = false;   // text 4 is anything but "0"
  bool spareSwitch = false;    // text 5 is anything but "0"; read by nothing
  double storedTimestamp = 0.0;

  // The empty record that AppSettings holds until ReadSettings runs.
  Settings() = default;
  // Decodes RCDATA `resourceId` of the program's own module. A missing resource shows
  // "No settings. Please use Packsmith.exe" and raises "No resource!".
  Settings(std::uint16_t resourceId, double initialTimestamp);

  // Decodes the resource's bytes as stored in the module (scrambled).
  static Settings FromResourceBytes(std::span<const std::uint8_t> stored, double initialTimestamp);
};

// The process-wide settings. Texts are filled once at start; `storedTimestamp` is replaced
// by update runs (borrowed by every update thread by reference).
extern Settings AppSettings;

// Reads one text at `cursor` and moves the cursor past it, never beyond `end`. A text whose
// count or code units are not all before `end` reads as empty and leaves the cursor at `end`.
UnicodeString ReadField(const std::uint8_t*& cursor, const std::uint8_t* end);

// AppSettings becomes Settings(64832, 0.0); then the stored timestamp is loaded from
// "data.dat" beside the game executable. Errors (missing resource, unreadable data.dat)
// propagate. Returns true.
bool ReadSettings();

// The launcher's folder: the directory part of its executable path, ending in "/".
UnicodeString LauncherFolder();
// The launcher's own file name: the last component of its executable path.
UnicodeString LauncherFileName();

// Writes the desktop shortcut to the running launcher, started in `folder`.
void CreateShortcut(const UnicodeString& name, const UnicodeString& folder,
                    const UnicodeString& description);

// The start-up steps at the beginning of the shadow window's creation handler: ReadSettings,
// then the desktop shortcut unless the settings say to skip it. Errors propagate to the
// handler, which stops there.
void RunStartUpSteps();
