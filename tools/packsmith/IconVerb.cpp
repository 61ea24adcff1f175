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
    "after the PNG's end are left out.\n";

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
    png.resize(length);
  }

  const std::string& input = args.Positional()[0];
  TLauncherBinary binary(input);
  binary.Resources().Put({RT_RCDATA, UnicodeString(IconResourceName), std::move(png)});
  binary.Save(args.Value("output").value_or(input));
  return 0;
}

}  // namespace

const TVerb IconVerb = {"icon", "store the windows' and the shortcut's icon (RCDATA \"ICON\")",
                        Usage, Options, Run};
