#pragma once
// A folder of its own (mode 0700) under the system's temporary folder, with a random name that
// no parallel test run shares, removed with everything in it by the destructor.

#include <filesystem>
#include <string>
#include <string_view>

class TTempDir {
 public:
  // `tag` becomes part of the folder's name, to tell the folders apart when one is left over.
  explicit TTempDir(std::string_view tag = "launcher-test");
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

 private:
  std::filesystem::path FPath;
};
