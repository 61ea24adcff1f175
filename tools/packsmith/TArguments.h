#pragma once
// The command line of one packsmith verb: positional arguments and "--name value",
// "--name=value" or "-o value" options. Anything unknown, repeated or without its value
// raises TUsageError, so a typo never passes as a default.

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Bad command line: the verb's usage applies. Exit status 2.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command failed on its input (missing file, corrupt container, ...). Exit status 1.
class TToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TArguments {
 public:
  // `argv[0]` is the verb. `options` are the long names that take a value, without "--";
  // "output" is also reachable as "-o".
  TArguments(int argc, char** argv, std::initializer_list<std::string_view> options);

  bool HelpRequested() const { return FHelp; }
  const std::vector<std::string>& Positional() const { return FPositional; }
  std::optional<std::string> Value(std::string_view option) const;
  std::string Required(std::string_view option) const;
  // Raises TUsageError unless there are exactly `count` positional arguments.
  void ExpectPositional(std::size_t count, std::string_view what) const;

 private:
  bool FHelp = false;
  std::vector<std::string> FPositional;
  std::vector<std::pair<std::string, std::string>> FValues;
};

// The text of a command-line value; raises TUsageError for bytes that are not UTF-8.
std::u16string ArgumentText(std::string_view option, const std::string& value);
