/*
 * Carries out the verbs that add, replace, remove, list and extract resources. Apart from list,
 * each handler turns the type and name options into a lookup key before it opens the binary, so a
 * usage error comes up first. The editing handlers change the container in memory and call Save
 * last, to the output path if one is given and otherwise over the input. A failed check therefore
 * throws before they have written anything.
 */
#include "ResourceVerbs.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "TLauncherBinary.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr TOption TypeOption = {"type", TOptionKind::Value, "<type>",
                                "RCDATA (the default), STRING, or a number 0-65535"};
constexpr TOption NameOption = {
    "name", TOptionKind::Value, "<name>",
    "a number 0-65535 (also written \"#64832\"), or a text, which is\nmatched without regard "
    "to case"};
constexpr TOption FileOption = {"file", TOptionKind::Value, "<file>", "the resource's bytes"};

constexpr TOption PutOptions[] = {TypeOption, NameOption, FileOption, OutputOption};
constexpr TOption RemoveOptions[] = {TypeOption, NameOption, OutputOption};
// Extract has its own output option, because what it writes is a resource's bytes and not a
// binary, and because standard output is the fallback.
constexpr TOption ExtractOptions[] = {TypeOption,
                                      NameOption,
                                      {"output", TOptionKind::Value, "<file>",
                                       "write the bytes there instead of standard output", 'o'}};

// Takes plain decimal digits and requires that they use up the whole text, so "", "-1", " 5" and
// "12x" all give nothing. from_chars reports a value too large for unsigned, and the last test
// stops 65536 and above, so the cast cannot cut a number short.
std::optional<std::uint16_t> ParseU16(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// The two names are accepted all in upper or all in lower case; a mixed "Rcdata" goes on to the
// number test and is refused.
std::uint16_t ParseType(const TArguments& args) {
  const std::string type = args.Value("type").value_or("RCDATA");
  if (type == "RCDATA" || type == "rcdata") return RT_RCDATA;
  if (type == "STRING" || type == "string") return RT_STRING;
  if (auto number = ParseU16(type)) return *number;
  throw TUsageError("unknown resource type '" + type + "'");
}

// A name that reads as a number becomes an integer name, and other text becomes a text name:
// "64832" and "#64832" give the same integer, while "12ab" stays text.
ResourceName ParseName(const TArguments& args) {
  const std::string name = args.Required("name");
  const std::string_view digits = name.starts_with('#') ? std::string_view(name).substr(1) : name;
  if (auto number = ParseU16(digits)) return *number;
  const bool allDigits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  // What starts with "#" or is all digits was meant as a number, so "70000", "#abc" and a lone "#"
  // are errors and do not quietly become text names.
  if (name.starts_with('#') || allDigits) {
    throw TUsageError("resource number '" + name + "' is not in 0-65535");
  }
  std::u16string text = ArgumentText("name", name);
  // The limit counts UTF-16 units, after the conversion, so a character outside the basic plane
  // counts as two.
  if (text.empty() || text.size() > 0xFFFF) {
    throw TUsageError("a resource name must have 1 to 65535 characters");
  }
  return text;
}

std::string Describe(std::uint16_t type, const ResourceName& name) {
  return TypeText(type) + " " + name.Describe();
}

enum class TPutMode { AddOnly, ReplaceOnly };

// The container's Put serves for new and existing resources alike (the settings verb relies on
// that), so the existence checks here are all that sets add apart from replace.
int Put(const TArguments& args, TPutMode mode) {
  args.ExpectPositional(1, "<binary>");
  const std::uint16_t type = ParseType(args);
  const ResourceName name = ParseName(args);
  std::vector<std::uint8_t> data = ReadWholeFile(args.Required("file"));

  const std::string& input = args.Positional()[0];
  TLauncherBinary binary(input);
  const bool exists = binary.Resources().Find(type, name) != nullptr;
  if (mode == TPutMode::AddOnly && exists) {
    throw TToolError(Describe(type, name) + " is already in '" + input + "' (use replace)");
  }
  if (mode == TPutMode::ReplaceOnly && !exists) {
    throw TToolError(Describe(type, name) + " is not in '" + input + "' (use add)");
  }
  binary.Resources().Put({type, name, std::move(data)});
  binary.Save(args.Value("output").value_or(input));
  return 0;
}

int Add(const TArguments& args) { return Put(args, TPutMode::AddOnly); }
int Replace(const TArguments& args) { return Put(args, TPutMode::ReplaceOnly); }

int Remove(const TArguments& args) {
  args.ExpectPositional(1, "<binary>");
  const std::uint16_t type = ParseType(args);
  const ResourceName name = ParseName(args);
  const std::string& input = args.Positional()[0];
  TLauncherBinary binary(input);
  // The result of Remove tells whether an entry matched, so no lookup is needed first, and the
  // throw comes before Save.
  if (!binary.Resources().Remove(type, name)) {
    throw TToolError(Describe(type, name) + " is not in '" + input + "'");
  }
  binary.Save(args.Value("output").value_or(input));
  return 0;
}

int List(const TArguments& args) {
  args.ExpectPositional(1, "<binary>");
  const TLauncherBinary binary(args.Positional()[0]);
  std::string text;
  for (const ResourceEntry& entry : binary.Resources().Entries()) {
    text += TypeText(entry.type) + "\t" + entry.name.Describe() + "\t" +
            std::to_string(entry.data.size()) + "\n";
  }
  // The whole list is built before it is printed, so a binary that fails to open gives no partial
  // output.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int Extract(const TArguments& args) {
  args.ExpectPositional(1, "<binary>");
  const std::uint16_t type = ParseType(args);
  const ResourceName name = ParseName(args);
  const std::string& input = args.Positional()[0];
  const TLauncherBinary binary(input);
  // The entry belongs to the container inside `binary`, so it may be used only while `binary`
  // lives.
  const ResourceEntry* entry = binary.Resources().Find(type, name);
  if (entry == nullptr) throw TToolError(Describe(type, name) + " is not in '" + input + "'");
  if (auto output = args.Value("output")) {
    WriteFileAtomically(*output, entry->data, 0644);
    return 0;
  }
#if defined(_WIN32)
  ::_setmode(STDOUT_FILENO, O_BINARY);  // the bytes as they are, no CR before each LF
#endif
  // One write call may take fewer bytes than it was offered: if 60 of 100 go out, the next round
  // offers the remaining 40. A result of zero counts as failure too, or the loop might never end.
  // An empty resource writes nothing and succeeds.
  std::size_t done = 0;
  while (done < entry->data.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, entry->data.data() + done, entry->data.size() - done);
    if (n <= 0) throw TToolError("cannot write to standard output");
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

// The reverse of ParseType: whatever this returns can be given back as --type and yields the same
// number.
std::string TypeText(std::uint16_t type) {
  if (type == RT_RCDATA) return "RCDATA";
  if (type == RT_STRING) return "STRING";
  return std::to_string(type);
}

const TVerb AddVerb = {"add", "add a resource from a file",
                       "usage: packsmith add <binary> [--type <type>] --name <name> --file <file>"
                       " [-o <out>]\n\nAdds a resource that the binary does not have yet.\n",
                       PutOptions, Add};

const TVerb ReplaceVerb = {
    "replace", "replace a resource's bytes from a file",
    "usage: packsmith replace <binary> [--type <type>] --name <name> --file <file> [-o <out>]\n"
    "\nReplaces the bytes of a resource that the binary has.\n",
    PutOptions, Replace};

const TVerb RemoveVerb = {"remove", "remove a resource",
                          "usage: packsmith remove <binary> [--type <type>] --name <name>"
                          " [-o <out>]\n\nRemoves a resource from the binary.\n",
                          RemoveOptions, Remove};

const TVerb ListVerb = {"list",
                        "list the resources",
                        "usage: packsmith list <binary>\n\n"
                        "Prints one line per resource: its type, its name (\"#<number>\" or the\n"
                        "text) and its size in bytes, separated by tabs, in the container's "
                        "order.\n",
                        {},
                        List};

const TVerb ExtractVerb = {"extract", "write a resource's bytes to a file or standard output",
                           "usage: packsmith extract <binary> [--type <type>] --name <name>"
                           " [-o <file>]\n\nWrites the bytes of one resource to <file>, or to "
                           "standard output.\n",
                           ExtractOptions, Extract};
