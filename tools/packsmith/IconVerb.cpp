/*
 * Checks that a file holds a square PNG and stores its bytes in a launcher binary as a named
 * RCDATA resource, and for a Windows program also as an icon group with one image. The picture is
 * decoded only to validate it and to learn its size; what gets stored is the file's own bytes, cut
 * at the PNG's end. The single Save comes last, after the checks and the resource changes.
 */
#include "IconVerb.h"

#include <cstdio>

#include "PngStream.h"
#include "TLauncherBinary.h"
#include "Units/LauncherResources.h"

namespace {

constexpr TOption Options[] = {
    {"file", TOptionKind::Value, "<icon.png>", "the icon: a PNG with as many columns as rows"},
    OutputOption,
};

constexpr char Usage[] =
    "usage: packsmith icon <binary> --file <icon.png> [-o <out>]\n"
    "\n"
    "Stores the launcher's icon as resource RCDATA \"ICON\", replacing the one the binary\n"
    "holds (the build stores a default one). The launcher's windows show it in the taskbar and\n"
    "the window switcher, and the desktop shortcut shows a copy that the launcher installs\n"
    "under the user's icon folder, ${XDG_DATA_HOME:-~/.local/share}/icons/hicolor/\n"
    "<size>x<size>/apps/. The file must be one complete PNG that the launcher can decode, with\n"
    "as many columns as rows; 256 x 256 with an alpha channel looks sharp everywhere. Bytes\n"
    "after the PNG's end are left out. A Windows program also gets it as its icon group\n"
    "(RT_GROUP_ICON 1 with one PNG image, RT_ICON 1), which the file's icon in the shell and\n"
    "the shortcut show.\n";

// The icon group of a Windows program: its directory (reserved 0, type 1 for icons, one
// image) and the image's entry, which names RT_ICON `IconId`. A PNG image is stored whole.
constexpr std::uint16_t IconId = 1;
// Gives 20 bytes, a 6-byte directory and one 14-byte entry, with the low byte of each number
// first. The caller passes the length of the PNG exactly as it is stored under RT_ICON.
std::vector<std::uint8_t> IconGroup(int size, std::size_t pngBytes) {
  std::vector<std::uint8_t> group;
  const auto put16 = [&](unsigned value) {
    group.push_back(static_cast<std::uint8_t>(value));
    group.push_back(static_cast<std::uint8_t>(value >> 8));
  };
  put16(0);
  put16(1);
  put16(1);
  // Width and height, 0 meaning 256; no palette; 1 plane of 32 bits.
  group.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
  group.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
  group.push_back(0);
  group.push_back(0);
  put16(1);
  put16(32);
  // The byte count is one 32-bit field written low half first: 70000 goes out as 4464, then 1.
  put16(static_cast<unsigned>(pngBytes & 0xFFFF));
  put16(static_cast<unsigned>(pngBytes >> 16));
  put16(IconId);
  return group;
}

int Run(const TArguments& args) {
  args.ExpectPositional(1, "<binary>");
  const std::string file = args.Required("file");
  std::vector<std::uint8_t> png = ReadWholeFile(file);
  TPngImage picture;
  const std::size_t length = DecodePng(png.data(), png.size(), "'" + file + "'", picture);
  if (picture.Width() != picture.Height()) {
    throw TToolError("'" + file + "' is " + std::to_string(picture.Width()) + "x" +
                     std::to_string(picture.Height()) + "; an icon has as many columns as rows");
  }
  if (length < png.size()) {
    std::fprintf(stderr, "packsmith icon: '%s': %zu bytes after the PNG's end left out\n",
                 file.c_str(), png.size() - length);
    // The cut has to come before the icon group is built, because the group records png.size().
    png.resize(length);
  }

  const std::string& input = args.Positional()[0];
  TLauncherBinary binary(input);
  if (binary.IsWindowsProgram()) {
    // Both Windows entries read png, so they must stay ahead of the RCDATA line, which moves the
    // vector away.
    binary.Resources().Put({RT_GROUP_ICON, IconId, IconGroup(picture.Width(), png.size())});
    binary.Resources().Put({RT_ICON, IconId, png});
  }
  binary.Resources().Put({RT_RCDATA, UnicodeString(IconResourceName), std::move(png)});
  // Without an output option the result goes back to the input path.
  binary.Save(args.Value("output").value_or(input));
  return 0;
}

}  // namespace

const TVerb IconVerb = {"icon", "store the windows' and the shortcut's icon (RCDATA \"ICON\")",
                        Usage, Options, Run};
