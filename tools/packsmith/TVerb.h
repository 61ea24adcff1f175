#pragma once
// One packsmith verb: its name, its help and its option table, and the body that runs it.
// Packsmith.cpp lists the verbs; a new verb is one more entry there, and a new option of a
// verb one more row of its table.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/TArguments.h"

struct TVerb {
  std::string_view name;
  std::string_view summary;  // one line for "packsmith --help"
  std::string_view usage;    // "usage: packsmith <name> ..." and what it does, before the options
  std::span<const TOption> options;
  // The verb's work on its parsed command line; returns the exit status. Raises TUsageError
  // for a bad command line and TToolError (or any other exception) for bad input.
  int (*run)(const TArguments& args);
};

// Runs `verb` on `args`, the words after its name: prints its help for --help, else runs it.
// A TUsageError is reported with a line pointing to the verb's help (status 2), any other
// error as one line (status 1).
int RunVerb(const TVerb& verb, const std::vector<std::string>& args);

// The option every editing verb has: "-o, --output <out>".
inline constexpr TOption OutputOption = {"output", TOptionKind::Value, "<out>",
                                         "write the result there instead of editing <binary>", 'o'};
