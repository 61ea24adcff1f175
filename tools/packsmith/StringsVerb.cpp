/*
 * Replaces the string resources of a launcher binary with the rows of a text file. Run parses the
 * table and checks it with StringTableProblem before it opens the binary, so a bad table ends the
 * run early. The edits are made on the resources in memory and reach the disk in the one Save at
 * the end.
 */
#include "StringsVerb.h"

#include <cstdio>

#include "StringTable.h"
#include "TLauncherBinary.h"
#include "Units/LauncherResources.h"

namespace {

constexpr TOption Options[] = {
    {"file", TOptionKind::Value, "<table>", "the string-table text file"},
    {"partial", TOptionKind::Switch, "",
     "write a table that lacks rows the launcher reads (it then\nfails at start)"},
    OutputOption,
};

constexpr char Usage[] =
    "usage: packsmith strings <binary> --file <table> [--partial] [-o <out>]\n"
    "\n"
    "Makes the rows of <table> the binary's string table: every STRING resource that the\n"
    "binary had is removed, and each row becomes the STRING resource named by its id, its\n"
    "text in UTF-16LE. The launcher reads rows 0 to 17 of each language block (base 0 and\n"
    "base 100, so ids 0-17 and 100-117), and stops at the first empty one; a table that lacks\n"
    "one of them, or holds it empty, is refused unless --partial is given. Row 0 of a block is\n"
    "\"<font resource>|<face>\".\n"
    "\n"
    "The table is UTF-8, one row per line: the row id (0-65535), a tab, and the text to the\n"
    "end of the line. In the text \\t is a tab, \\n a line break, \\r a carriage return and\n"
    "\\\\ a backslash. Empty lines and lines starting with # are skipped; CR LF line ends are\n"
    "accepted. Each id may appear once.\n";

int Run(const TArguments& args) {
  args.ExpectPositional(1, "<binary>");
  const std::string tableName = args.Required("file");
  const std::vector<std::uint8_t> table = ReadWholeFile(tableName);
  const auto rows = ParseStringTable(
      std::string_view(reinterpret_cast<const char*>(table.data()), table.size()), tableName);
  // The check runs with --partial too, but its finding is then ignored. Malformed lines have
  // already thrown in the parser, so --partial does not let those through.
  if (const std::string problem = StringTableProblem(rows);
      !problem.empty() && !args.Has("partial")) {
    throw TToolError(tableName + ": " + problem + " (--partial writes it anyway)");
  }

  const std::string& input = args.Positional()[0];
  TLauncherBinary binary(input);
  ResourceContainer& resources = binary.Resources();
  // Clearing first makes the table the full set: an id that the binary had and the file lacks is
  // gone afterwards.
  resources.RemoveAll(RT_STRING);
  for (const auto& [id, text] : rows) {
    std::vector<std::uint8_t> data;
    data.reserve(2 * text.size());
    for (const char16_t unit : text) {
      // Low byte first whatever the host's byte order: U+0416 becomes 16 04. A character beyond
      // U+FFFF is two units and takes four bytes.
      data.push_back(static_cast<std::uint8_t>(unit));
      data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    resources.Put({RT_STRING, id, std::move(data)});
  }
  binary.Save(args.Value("output").value_or(input));
  return 0;
}

}  // namespace

// Reports the first problem in block and row order, so a table with several gaps shows them one
// run at a time. Rows outside the language blocks are not looked at and go into the binary as they
// are.
std::string StringTableProblem(const std::map<std::uint16_t, std::u16string>& rows) {
  for (const int base : LanguageBases) {
    for (int row = 0; row < LanguageRows; ++row) {
      const auto found = rows.find(static_cast<std::uint16_t>(base + row));
      // A gap at row 5 of the block with base 100 is reported as row 105, since ids are the base
      // plus the row.
      if (found == rows.end()) {
        return "row " + std::to_string(base + row) + " is missing (language block " +
               std::to_string(base) + " needs rows " + std::to_string(base) + "-" +
               std::to_string(base + LanguageRows - 1) + ")";
      }
      if (found->second.empty()) {
        return "row " + std::to_string(base + row) +
               " is empty (the launcher stops reading its block there)";
      }
      // Only the presence of the bar is tested, not what stands on either side of it.
      if (row == 0 && found->second.find(u'|') == std::u16string::npos) {
        return "row " + std::to_string(base) + " names no font as \"<resource>|<face>\"";
      }
    }
  }
  return {};
}

const TVerb StringsVerb = {"strings", "make a string-table text file the binary's string table",
                           Usage, Options, Run};
