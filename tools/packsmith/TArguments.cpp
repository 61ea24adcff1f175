/*
 * Splits a command line into positional words and named options, checked against the names the
 * caller allows. The constructor does all the parsing and throws at the first bad word. The
 * lookups afterwards search the stored pairs, and Required and ExpectPositional turn a missing
 * option or a wrong count into the same kind of error.
 */
#include "TArguments.h"

#include "platform/Text.h"

#include <algorithm>

TArguments::TArguments(int argc, char** argv, std::initializer_list<std::string_view> options) {
  const auto known = [&](std::string_view name) {
    return std::find(options.begin(), options.end(), name) != options.end();
  };
  bool onlyPositional = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty word and a lone "-" count as positional, and after "--" every word does, so a file
    // named "-x" can be passed as "-- -x".
    if (onlyPositional || arg.empty() || arg[0] != '-' || arg == "-") {
      FPositional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      FHelp = true;
      continue;
    }
    std::string name;
    std::optional<std::string> value;
    if (arg == "-o") {
      name = "output";
    } else if (arg.starts_with("--")) {
      const std::string_view body = arg.substr(2);
      const std::size_t equals = body.find('=');
      name = std::string(body.substr(0, equals));
      // Only the first "=" splits, so "--name=a=b" gives "a=b". "--name=" gives an empty value,
      // which counts as given and does not take the next word.
      if (equals != std::string_view::npos) value = std::string(body.substr(equals + 1));
    } else {
      throw TUsageError("unknown option '" + std::string(arg) + "'");
    }
    if (!known(name)) throw TUsageError("unknown option '" + std::string(arg) + "'");
    if (!value) {
      if (i + 1 >= argc) throw TUsageError("option '" + std::string(arg) + "' needs a value");
      // The next word is taken whatever it looks like: in "-o --help" the value is "--help".
      value = argv[++i];
    }
    // "-o" has become "output" by now, so "-o a --output b" is caught as a repeat.
    if (Value(name)) throw TUsageError("option '--" + name + "' given twice");
    FValues.emplace_back(name, *value);
  }
}

std::optional<std::string> TArguments::Value(std::string_view option) const {
  for (const auto& [name, value] : FValues) {
    if (name == option) return value;
  }
  return std::nullopt;
}

std::string TArguments::Required(std::string_view option) const {
  auto value = Value(option);
  if (!value) throw TUsageError("option '--" + std::string(option) + "' is required");
  return *value;
}

void TArguments::ExpectPositional(std::size_t count, std::string_view what) const {
  if (FPositional.size() < count) throw TUsageError("missing " + std::string(what));
  if (FPositional.size() > count) {
    throw TUsageError("unexpected argument '" + FPositional[count] + "'");
  }
}

std::u16string ArgumentText(std::string_view option, const std::string& value) {
  std::u16string text = Utf8ToUnicode(value);
  if (UnicodeToUtf8(text) != value) {
    throw TUsageError("the value of '--" + std::string(option) + "' is not UTF-8");
  }
  return text;
}
