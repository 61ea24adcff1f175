/*
 * Rebuilds the launcher's options resource from the command line and puts it into the binary as
 * one text of name=value lines. Run walks the Options table, so the lines follow the table's order
 * rather than that of the arguments, then adds the retries and last the key lines. Only the key
 * lines can carry over from the resource already held; KeyLines reads them there, which has to
 * happen before Run replaces that resource. The checks in Run and KeyLines all come before Save,
 * so a refused argument leaves the output unwritten.
 */
#include "OptionsVerb.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "TLauncherBinary.h"
#include "Units/LauncherOptions.h"
#include "Units/ManifestKey.h"
#include "vcl/Exception.h"

namespace {

// Each row is one key of the resource (Units/LauncherOptions.h): a link target is written as
// its value, a switch as "1", the retries as their count.
constexpr TOption Options[] = {
    {"website", TOptionKind::Value, "<url>", "target of the web site button"},
    {"discord", TOptionKind::Value, "<url>", "target of the chat button"},
    {"forum", TOptionKind::Value, "<url>", "target of the forum button (hidden as shipped)"},
    {"account", TOptionKind::Value, "<url>", "target of the account button (hidden as shipped)"},
    {"facebook", TOptionKind::Value, "<url>",
     "target of the social button (hidden as shipped, empty by default)"},
    {"news", TOptionKind::Value, "<url>",
     "an RSS 2.0 or Atom feed whose newest items the hero panel shows"},
    {"skip-peer-check", TOptionKind::Switch, "", "no TLS certificate verification of the server"},
    {"skip-host-check", TOptionKind::Switch, "", "no TLS host-name verification of the server"},
    {"languages", TOptionKind::Switch, "", "show the two flag buttons that switch the language"},
    {"retries", TOptionKind::Value, "<n>",
     "how often a download that failed for a passing cause (a cut or\nrefused connection, a "
     "time-out, a 5xx or 429 reply) is tried again,\nafter 1 s, 2 s, 4 s ...: 0 to 10 (default "
     "3; 0: once only)"},
    {"public-key", TOptionKind::List, "<file>",
     "the operator's Ed25519 public key (PEM, from publish keygen): the\nlauncher then takes "
     "only files.xml signed by it; given twice while\nkeys are rotated"},
    {"no-public-key", TOptionKind::Switch, "",
     "remove the keys: the launcher takes unsigned files.xml again"},
    OutputOption,
};

constexpr std::size_t MaxKeys = 2;
constexpr std::string_view KeyLine = "public-key=";

constexpr char Usage[] =
    "usage: packsmith options <binary> [options]\n"
    "\n"
    "Writes the launcher's options resource (RCDATA \"OPTIONS\"), replacing the one the binary\n"
    "holds: an option left out takes the launcher's default (packsmith show lists them), a\n"
    "switch left out is off. The link buttons open only http:// and https:// addresses and the\n"
    "news panel reads only such a feed; any other target is written but never used.\n"
    "\n"
    "The operator's public keys are the exception: the keys the binary holds are kept unless\n"
    "--public-key replaces them or --no-public-key removes them, so that writing a link never\n"
    "turns the check of signed manifests off.\n";

// The "public-key=" lines of the resource: from the key files given, none for
// --no-public-key, or else the binary's own lines as they are.
std::string KeyLines(const TArguments& args, const TLauncherBinary& binary) {
  const std::vector<std::string> files = args.Values("public-key");
  if (!files.empty() && args.Has("no-public-key")) {
    throw TUsageError("'--public-key' and '--no-public-key' exclude each other");
  }
  if (files.size() > MaxKeys) throw TUsageError("'--public-key' takes at most two keys");
  std::string lines;
  if (!files.empty()) {
    for (const std::string& file : files) {
      std::ifstream in(file, std::ios::binary);
      if (!in) throw TToolError(file + ": cannot be read");
      std::ostringstream pem;
      pem << in.rdbuf();
      // The error is thrown again with the file's name in front, so that with two keys it is plain
      // which one failed.
      try {
        const ManifestKey key = ManifestKeyFromPem(pem.str());
        std::printf("public key %s\n", ManifestKeyFingerprint(key).c_str());
        lines += std::string(KeyLine) + ManifestKeyHex(key) + "\n";
      } catch (const Exception& error) {
        throw TToolError(file + " " + error.what());
      }
    }
    return lines;
  }
  if (args.Has("no-public-key")) return lines;
  const ResourceEntry* held =
      binary.Resources().Find(RT_RCDATA, UnicodeString(OptionsResourceName));
  // Without an options resource there is nothing to keep, and the result is empty as for
  // --no-public-key.
  if (held == nullptr) return lines;
  const std::string text(held->data.begin(), held->data.end());
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Keeps a matching line whole, without checking its key. getline drops the newline, so it is
    // put back here, which also ends a last line that had none.
    if (line.starts_with(KeyLine)) lines += line + "\n";
  }
  return lines;
}

// All options but the keys are written afresh: a run with only --languages yields "languages=1"
// plus the key lines held, and a link set by an earlier run is gone.
int Run(const TArguments& args) {
  args.ExpectPositional(1, "<binary>");
  std::string text;
  const std::string& input = args.Positional()[0];
  TLauncherBinary binary(input);
  for (const TOption& option : Options) {
    // These do not fit the plain name=value line below: the output path is no key of the resource,
    // and the retries and public keys are written after the loop.
    if (option.name == OutputOption.name || option.name == "public-key" ||
        option.name == "no-public-key" || option.name == "retries" || !args.Has(option.name)) {
      continue;
    }
    const std::string name(option.name);
    if (option.kind == TOptionKind::Switch) {
      text += name + "=1\n";
      continue;
    }
    const std::string value = *args.Value(name);
    const UnicodeString target = ArgumentText(name, value);  // refuses bytes that are not UTF-8
    // The resource is read line by line, so a break inside a value would start a new line that
    // counts as a key of its own.
    if (value.find_first_of("\r\n") != std::string::npos) {
      throw TUsageError("'--" + name + "' holds a line break");
    }
    // An empty value is written as "name=" without a warning; another target that is no web
    // address is still written, and the run goes on.
    if (!value.empty() && !IsWebAddress(target)) {
      std::fprintf(stderr,
                   "packsmith options: warning: '--%s' is no http:// or https:// address; "
                   "the launcher will not use it\n",
                   name.c_str());
    }
    text += name + "=" + value + "\n";
  }
  if (const auto retries = args.Value("retries")) {
    // Digits and length are tested before std::stoi runs, so that call can neither meet a
    // non-digit nor overflow; a sign, a blank or "100" is refused here.
    const bool count = !retries->empty() && retries->size() <= 2 &&
                       retries->find_first_not_of("0123456789") == std::string::npos;
    if (!count || std::stoi(*retries) > MaxRetries) {
      throw TUsageError("'--retries' takes a count from 0 to " + std::to_string(MaxRetries));
    }
    // Converting to a number and back drops a leading zero: "07" is written as "7".
    text += "retries=" + std::to_string(std::stoi(*retries)) + "\n";
  }
  text += KeyLines(args, binary);

  binary.Resources().Put({RT_RCDATA, UnicodeString(OptionsResourceName),
                          std::vector<std::uint8_t>(text.begin(), text.end())});
  binary.Save(args.Value("output").value_or(input));
  return 0;
}

}  // namespace

const TVerb OptionsVerb = {"options",
                           "write the links, TLS switches, news and manifest keys (RCDATA "
                           "\"OPTIONS\")",
                           Usage, Options, Run};
