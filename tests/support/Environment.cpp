// The environment helpers of TestSupport.h: scoped variables and the message-box log.
#include <cstdlib>
#include <fstream>
#include <utility>

#include "TestSupport.h"

namespace {

void Set(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  // An empty value removes the variable.
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  // Unlike the Windows branch, an empty string here leaves the variable set but empty; only
  // nullopt unsets it.
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace

TScopedEnv::TScopedEnv(std::string name, const std::optional<std::string>& value)
    : FName(std::move(name)) {
  // The old value is copied before Set runs, since changing the environment may invalidate the
  // pointer getenv returned.
  if (const char* old = std::getenv(FName.c_str())) FOld = old;
  Set(FName, value);
}

TScopedEnv::~TScopedEnv() { Set(FName, FOld); }

// FPath is built from FDir and FEnv from FPath, so the members must stay declared in that order.
TMessageBoxLog::TMessageBoxLog()
    : FPath(FDir / "boxes.jsonl"), FEnv("LAUNCHER_MSGBOX_LOG", FPath.string()) {}

std::vector<std::string> TMessageBoxLog::Lines() const {
  std::vector<std::string> lines;
  // A log that does not exist makes the first getline fail, which gives an empty vector.
  std::ifstream in(FPath);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
