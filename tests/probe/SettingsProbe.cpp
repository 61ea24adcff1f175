// Test probe: a program that runs the launcher's start-up steps and prints what they left,
// so tests can put resources into a copy of it with packsmith and check the decoding from
// outside. With no arguments it prints one JSON object:
//   {"extraText":…,"baseUrl":…,"shortcutName":…,"gamePath":…,"skipShortcut":…,
//    "spareSwitch":…,"storedTimestampBits":"<16 hex digits>","error":…}
// where "error" is the message of an error that stopped the steps (empty when none). Texts
// are written with every code unit outside printable ASCII as \uXXXX, so a test can compare
// them exactly. With "strings <id>…" it prints a JSON array of LoadStr(id).

#include "Units/Settings.h"
#include "tests/probe/ProbeJson.h"
#include "platform/Resources.h"
#include "vcl/Exception.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "strings") == 0) {
    std::string out = "[";
    for (int i = 2; i < argc; ++i) {
      if (i > 2) out += ",";
      out += Json(LoadStr(std::atoi(argv[i])));
    }
    std::printf("%s]\n", out.c_str());
    return 0;
  }
  UnicodeString error;
  try {
    RunStartUpSteps();
  } catch (const Exception& e) {
    error = e.Message();
  }
  std::uint64_t bits = 0;
  std::memcpy(&bits, &AppSettings.storedTimestamp, sizeof bits);
  const Settings& s = AppSettings;
  std::printf(
      "{\"extraText\":%s,\"baseUrl\":%s,\"shortcutName\":%s,\"gamePath\":%s,"
      "\"skipShortcut\":%s,\"spareSwitch\":%s,\"storedTimestampBits\":\"%016" PRIx64
      "\",\"error\":%s}\n",
      Json(s.extraText).c_str(), Json(s.baseUrl).c_str(), Json(s.shortcutName).c_str(),
      Json(s.gamePath).c_str(), s.skipShortcut ? "true" : "false", s.spareSwitch ? "true" : "false",
      bits, Json(error).c_str());
  return 0;
}
