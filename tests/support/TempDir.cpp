#include "tests/support/TempDir.h"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

TTempDir::TTempDir(std::string_view tag) {
  namespace fs = std::filesystem;
  // The system's temporary folder ($TMPDIR or /tmp; %TEMP% on Windows). Creating a folder fails
  // when the name is taken, so a name that another run holds is never shared.
  const fs::path base = fs::temp_directory_path();
  std::random_device device;
  std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device());
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(tag);
    name += '-';
    for (int i = 0; i < 8; ++i) name += Letters[random() % (sizeof Letters - 1)];
    std::error_code error;
    if (fs::create_directory(base / name, error)) {
      fs::permissions(base / name, fs::perms::owner_all, fs::perm_options::replace, error);
      FPath = base / name;
      return;
    }
    if (error) throw std::system_error(error, "create_directory " + (base / name).string());
  }
  throw std::runtime_error("no free temporary folder name under " + base.string());
}

TTempDir::~TTempDir() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Folders made read-only by a test would stop the removal.
  for (auto it = fs::recursive_directory_iterator(FPath, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(FPath, ignored);
}
