/*
 * Sorts the command-line words in one pass into positional arguments, a help flag and name/value
 * pairs; the option table decides whether a word takes a value. An alias is stored under its
 * option's long name, so lookups use that name alone. Missing options and wrong positional counts
 * are reported only when the caller asks through Required or ExpectPositional, so a help request
 * can be answered before them.
 */
#include "TArguments.h"

#include <algorithm>

#include "platform/Text.h"

namespace {

const TOption* FindOption(std::span<const TOption> options, std::string_view name) {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [&](const TOption& option) { return option.name == name; });
  return found == options.end() ? nullptr : &*found;
}

const TOption* FindAlias(std::span<const TOption> options, char alias) {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [&](const TOption& option) { return option.alias == alias; });
  return found == options.end() ? nullptr : &*found;
}

// A lone "-" is too short and "-1=skin.png" has a digit second, so both are positional; "--" does
// count and the constructor handles it.
bool IsOptionWord(std::string_view word) {
  return word.size() >= 2 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

std::string Spelling(const TOption& option) {
  std::string text = option.alias != '\0' ? std::string("-") + option.alias + ", " : "    ";
  text += "--" + std::string(option.name);
  if (!option.argument.empty()) text += " " + std::string(option.argument);
  return text;
}

}  // namespace

TArguments::TArguments(std::span<const std::string> args, std::span<const TOption> options) {
  bool onlyPositional = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (onlyPositional || !IsOptionWord(word)) {
      FPositional.push_back(word);
      continue;
    }
    if (word == "--") {
      onlyPositional = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      FHelp = true;
      continue;
    }
    const TOption* option = nullptr;
    std::optional<std::string> value;
    if (word.starts_with("--")) {
      const std::string_view body = std::string_view(word).substr(2);
      const std::size_t equals = body.find('=');
      // Without "=", equals is npos and substr takes the whole body. "--output=a=b" splits at the
      // first "=" and gives "a=b"; "--output=" gives an empty value, which still counts as given.
      option = FindOption(options, body.substr(0, equals));
      if (equals != std::string_view::npos) value = std::string(body.substr(equals + 1));
    } else if (word.size() == 2) {
      option = FindAlias(options, word[1]);
    }
    // Joined short forms such as "-ofile" also end here, since an alias is looked up only for
    // two-character words.
    if (option == nullptr) throw TUsageError("unknown option '" + word + "'");
    const std::string name(option->name);
    if (option->kind == TOptionKind::Switch) {
      if (value) throw TUsageError("option '--" + name + "' takes no value");
      value = std::string();
    } else if (!value) {
      if (i + 1 >= args.size()) throw TUsageError("option '" + word + "' needs a value");
      // The next word is taken even when it looks like an option, and ++i keeps the loop from
      // reading it again.
      value = args[++i];
    }
    if (option->kind != TOptionKind::List && Has(name)) {
      throw TUsageError("option '--" + name + "' given twice");
    }
    FValues.emplace_back(name, std::move(*value));
  }
}

bool TArguments::Has(std::string_view option) const {
  return std::any_of(FValues.begin(), FValues.end(),
                     [&](const auto& entry) { return entry.first == option; });
}

std::optional<std::string> TArguments::Value(std::string_view option) const {
  for (const auto& [name, value] : FValues) {
    if (name == option) return value;
  }
  return std::nullopt;
}

std::vector<std::string> TArguments::Values(std::string_view option) const {
  std::vector<std::string> values;
  for (const auto& [name, value] : FValues) {
    if (name == option) values.push_back(value);
  }
  return values;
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

std::string OptionsHelp(std::span<const TOption> options) {
  std::size_t width = 0;
  for (const TOption& option : options) width = std::max(width, Spelling(option).size());
  std::string text;
  for (const TOption& option : options) {
    const std::string spelling = Spelling(option);
    // Help text starts at column width + 4: two spaces, the padded spelling, two more.
    // Continuation lines are indented by the same amount below.
    text += "  " + spelling + std::string(width - spelling.size() + 2, ' ');
    for (const char c : option.help) {
      text += c;
      if (c == '\n') text += std::string(width + 4, ' ');
    }
    text += '\n';
  }
  return text;
}

std::u16string ArgumentText(std::string_view option, const std::string& value) {
  // Relies on malformed bytes not surviving the trip to UTF-16 and back, so a difference from the
  // original exposes them.
  std::u16string text = Utf8ToUnicode(value);
  if (UnicodeToUtf8(text) != value) {
    throw TUsageError("the value of '--" + std::string(option) + "' is not UTF-8");
  }
  return text;
}
