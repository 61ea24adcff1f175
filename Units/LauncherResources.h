#pragma once
// What the launcher reads from its own resources besides the settings: the language blocks
// of the string table and the pictures of its image pack. packsmith checks a launcher's
// resources against these before it writes them.
//
// A language block of base b holds the string rows b to b + LanguageBlockSize - 1. The
// launcher reads rows from b on until the first empty one and indexes rows up to
// b + LanguageRows - 1, so each of those must be there and not be empty; later rows (the
// tooltips, and row 23, the status line while a failed download waits to be tried again) are
// shown when they and every row before them are there. Row 0 of a block is "<font resource>|<face>". The image pack holds the skin and, per language base b, the
// pictures b + ButtonPictures to b + ButtonPictures + ButtonPictureCount - 1.

#include <array>
#include <cstdint>

#include "platform/ShortcutIcon.h"

inline constexpr std::array<int, 2> LanguageBases = {0, 100};  // the two flags' Tags
inline constexpr int LanguageRows = 18;                        // rows 0 to 17 are needed
inline constexpr int LanguageBlockSize = 100;
inline constexpr std::int32_t SkinImage = -1;
inline constexpr int ButtonPictures = 50;  // b + 50 to b + 55: the localized button pictures
inline constexpr int ButtonPictureCount = 6;

// The launcher's icon, RCDATA "ICON": one PNG with as many columns as rows. Both windows show
// it in the taskbar and the window switcher, and the desktop shortcut names a copy of it
// (platform/ShortcutIcon.h); a launcher without it shows the window system's default.
inline constexpr const char16_t* IconResourceName = ProgramIconName;
