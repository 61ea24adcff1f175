/*
 * Takes one verb from its raw words to an exit status. Parsing, help and the verb's body all run
 * inside one try block, so a verb reports failure by throwing and the text on stderr is made here.
 */
#include "TVerb.h"

#include <cstdio>
#include <exception>
#include <string>

#include "platform/ResourceContainer.h"

int RunVerb(const TVerb& verb, const std::vector<std::string>& args) {
  const std::string name(verb.name);
  try {
    const TArguments arguments(args, verb.options);
    // Help is answered before the body runs, so it works without the positional arguments the verb
    // would demand.
    if (arguments.HelpRequested()) {
      std::fwrite(verb.usage.data(), 1, verb.usage.size(), stdout);
      if (!verb.options.empty()) std::printf("\n%s", OptionsHelp(verb.options).c_str());
      return 0;
    }
    return verb.run(arguments);
  } catch (const TUsageError& error) {
    std::fprintf(stderr, "packsmith %s: %s\nTry 'packsmith %s --help'.\n", name.c_str(),
                 error.what(), name.c_str());
    // This handler must stand before the one for std::exception, which would otherwise take the
    // error and return 1.
    return 2;
  } catch (const ResourceFormatError& error) {
    std::fprintf(stderr, "packsmith %s: %s\n", name.c_str(), error.message.c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "packsmith %s: %s\n", name.c_str(), error.what());
    return 1;
  }
}
