/*
 * Fills a list with 24 placeholder entries, "row 0" to "row 23", then overwrites nine of them with
 * fixed English texts.
 */
#pragma once

#include "vcl/TStringList.h"
#include "vcl/UnicodeString.h"

// The English rows of the update engine; the others are "row N".
inline void FillEnglishRows(TStringList& rows) {
  // Add appends, so the fixed indices below hit the right entries only when the list arrives
  // empty.
  for (int i = 0; i < 24; ++i) rows.Add(u"row " + IntToStr(i));
  rows[1] = u"Checking files, please wait...";
  rows[3] = u"Could not update files";
  rows[4] = u"Downloading ";
  rows[6] = u"Download complete, You may start the game";
  rows[7] = u"All files are up to date, You may start the game";
  rows[8] = u"Downloading updates list";
  rows[16] =
      u"FILE IN USE!\r\n\r\nYour game is running or file is being used by a different "
      u"application. Please close the game first and try again!";
  rows[17] = u"Path is case-sensitive - try to correct it.";
  rows[23] = u"Connection lost, trying again shortly...";
}
