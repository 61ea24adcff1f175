#pragma once
// The command line of a tool or of one of its verbs, read against a table of the options it
// takes. Options are "--name", "--name value", "--name=value", or a one-letter alias ("-o
// value"); "--" ends them. A word that starts with "-" and a digit ("-1=skin.png", "-1") is
// an argument, not an option, so that negative numbers read as themselves. Anything unknown,
// repeated (unless the option is a list) or without its value raises TUsageError, so that a
// typo never passes as a default.
//
// The same table gives the option part of the help text (OptionsHelp), so that the help
// names exactly the options that are read.

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Bad command line: the usage applies. Exit status 2.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command failed on its input (missing file, corrupt container, ...). Exit status 1.
class TToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TOptionKind {
  Switch,  // given or not, no value
  Value,   // one value, at most once
  List,    // one value each time, repeatable
};

struct TOption {
  std::string_view name;  // the long name without "--"
  TOptionKind kind;
  std::string_view argument;  // the value's placeholder in the help ("<url>"); empty for a switch
  std::string_view help;      // what it does; "\n" starts a continuation line
  char alias = '\0';          // a one-letter alias ('o' for "-o"), or none
};

class TArguments {
 public:
  // `args` are the words after the tool's or the verb's name. "--help" and "-h" are always
  // understood.
  TArguments(std::span<const std::string> args, std::span<const TOption> options);

  bool HelpRequested() const { return FHelp; }
  const std::vector<std::string>& Positional() const { return FPositional; }
  // Whether the option was given (a switch, or a value or list option with any value).
  bool Has(std::string_view option) const;
  std::optional<std::string> Value(std::string_view option) const;
  // Every value of a list option, in the order given.
  std::vector<std::string> Values(std::string_view option) const;
  std::string Required(std::string_view option) const;
  // Raises TUsageError unless there are exactly `count` positional arguments; `what` names
  // them for the message ("<binary>").
  void ExpectPositional(std::size_t count, std::string_view what) const;

 private:
  bool FHelp = false;
  std::vector<std::string> FPositional;
  std::vector<std::pair<std::string, std::string>> FValues;  // switches hold ""
};

// The options of `options` as help lines: "  -o, --output <out>  text", aligned.
std::string OptionsHelp(std::span<const TOption> options);

// The text of a command-line value; raises TUsageError for bytes that are not UTF-8.
std::u16string ArgumentText(std::string_view option, const std::string& value);
