/*
 * Turns the scrambled settings resource into the process-wide AppSettings and runs the start-up
 * steps that depend on it. The constructor finds the resource and hands its bytes to
 * FromResourceBytes, which unscrambles a copy and takes the texts off it one by one with
 * ReadField. ReadSettings must run before anything uses AppSettings, since until then it holds
 * only defaults.
 */
#include "Settings.h"

#include "Units/Misc.h"
#include "Units/SettingsKey.h"
#include "Units/StoredTimestamp.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Resources.h"
#include "vcl/Exception.h"

#include <cstring>
#include <vector>

Settings AppSettings;

UnicodeString ReadField(const std::uint8_t*& cursor, const std::uint8_t* end) {
  const auto available = [&] { return static_cast<std::size_t>(end - cursor); };
  if (available() < 2) {
    cursor = end;
    return {};
  }
  const std::size_t count = cursor[0] | (cursor[1] << 8);
  cursor += 2;
  // Compared in whole units, so an odd byte does not count: with 5 bytes left, 5 / 2 = 2 units,
  // and a count of 3 is refused.
  if (available() / 2 < count) {
    cursor = end;
    return {};
  }
  UnicodeString text(count, u'\0');
  for (std::size_t k = 0; k < count; ++k) {
    text[k] = static_cast<char16_t>(cursor[2 * k] | (cursor[2 * k + 1] << 8));
  }
  cursor += 2 * count;
  return text;
}

Settings Settings::FromResourceBytes(std::span<const std::uint8_t> stored,
                                     double initialTimestamp) {
  Settings result;
  result.storedTimestamp = initialTimestamp;
  // ScrambleSettings works in place and the stored bytes are const, hence the copy.
  std::vector<std::uint8_t> plain(stored.begin(), stored.end());
  ScrambleSettings(plain);
  const std::uint8_t* cursor = plain.data();
  const std::uint8_t* const end = plain.data() + plain.size();
  // These reads must keep the stored order, as each starts where the one before left the cursor.
  result.extraText = ReadField(cursor, end);
  result.baseUrl = ReadField(cursor, end);
  result.shortcutName = ReadField(cursor, end);
  // A text cut off reads as empty, which is not "0", so a truncated resource turns this switch on.
  result.skipShortcut = ReadField(cursor, end) != u"0";
  result.spareSwitch = ReadField(cursor, end) != u"0";
  result.gamePath = ReadField(cursor, end);
  return result;
}

Settings::Settings(std::uint16_t resourceId, double initialTimestamp)
    : storedTimestamp(initialTimestamp) {
  const HMODULE module = MainInstance();
  const HRSRC resource = FindResource(module, resourceId, RT_RCDATA);
  // A failed search also ends as null here, so one test covers both failures.
  const HGLOBAL loaded = resource == nullptr ? nullptr : LoadResource(module, resource);
  if (loaded == nullptr) {
    MessageBox(nullptr, u"No settings. Please use Packsmith.exe", u"Error", MB_ICONERROR);
    throw Exception(u"No resource!");
  }
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
  const std::uint32_t size = SizeofResource(module, resource);
  *this = FromResourceBytes({bytes, size}, initialTimestamp);
  // The record holds its own copies of the texts by now, so the resource's bytes are no longer
  // needed.
  FreeResource(loaded);
}

UnicodeString LauncherFolder() { return ExtractFilePath(GetModuleFileName()); }

UnicodeString LauncherFileName() { return ExtractFileName(GetModuleFileName()); }

bool ReadSettings() {
  AppSettings = Settings(SettingsResourceId, 0.0);
  // Needs the decoded gamePath, so it cannot move above the assignment.
  const UnicodeString dataPath = DataFilePath(LauncherFolder(), AppSettings.gamePath);
  ReadStoredTimestamp(dataPath, AppSettings.storedTimestamp);
  return true;
}

void CreateShortcut(const UnicodeString& name, const UnicodeString& folder,
                    const UnicodeString& description) {
  CreateDesktopIcon(GetModuleFileName(), name, folder, description);
}

void RunStartUpSteps() {
  ReadSettings();
  if (!AppSettings.skipShortcut) {
    CreateShortcut(AppSettings.shortcutName, LauncherFolder(), u"Play Aurelion");
  }
}
