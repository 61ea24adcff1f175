#include "StringsVerb.h"

#include "StringTable.h"
#include "TArguments.h"
#include "TLauncherBinary.h"

#include <cstdio>

namespace {

const char Usage[] =
    "usage: packsmith strings <binary> --file <table> [-o <out>]\n"
    "\n"
    "Makes the rows of <table> the binary's string table: every STRING resource that the\n"
    "binary had is removed, and each row becomes the STRING resource named by its id, its\n"
    "text in UTF-16LE.\n"
    "\n"
    "The table is UTF-8, one row per line: the row id (0-65535), a tab, and the text to the\n"
    "end of the line. In the text \\t is a tab, \\n a line break, \\r a carriage return and\n"
    "\\\\ a backslash. Empty lines and lines starting with # are skipped; CR LF line ends are\n"
    "accepted. Each id may appear once.\n"
    "\n"
    "  --file <table>      the string-table text file\n"
    "  -o, --output <out>  write the result there instead of editing <binary>\n";

}  // namespace

int StringsVerb(int argc, char** argv) {
  const TArguments args(argc, argv, {"output", "file"});
  if (args.HelpRequested()) {
    std::fputs(Usage, stdout);
    return 0;
  }
  args.ExpectPositional(1, "<binary>");
  const std::string tableName = args.Required("file");
  const std::vector<std::uint8_t> table = ReadWholeFile(tableName);
  const auto rows = ParseStringTable(
      std::string_view(reinterpret_cast<const char*>(table.data()), table.size()), tableName);

  const std::string& input = args.Positional()[0];
  TLauncherBinary binary(input);
  ResourceContainer& resources = binary.Resources();
  std::vector<ResourceName> old;
  for (const ResourceEntry& entry : resources.Entries()) {
    if (entry.type == RT_STRING) old.push_back(entry.name);
  }
  for (const ResourceName& name : old) resources.Remove(RT_STRING, name);
  for (const auto& [id, text] : rows) {
    std::vector<std::uint8_t> data;
    data.reserve(2 * text.size());
    for (const char16_t unit : text) {
      data.push_back(static_cast<std::uint8_t>(unit));
      data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    resources.Put({RT_STRING, id, std::move(data)});
  }
  binary.Save(args.Value("output").value_or(input));
  return 0;
}
