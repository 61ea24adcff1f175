/*
 * Walks a folder depth first and sorts what it finds into files to publish and problems to report.
 * Folder lists one directory, Entry judges one name and calls Folder again for a subdirectory, and
 * both add to the same result. A problem is kept as text and the walk goes on, so one run gathers
 * them all. Paths are compared as they are spelled, so `game` and `tree` must come in canonical
 * form.
 */
#include "GameFolder.h"

#include <fnmatch.h>

#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Compares whole path components, not characters: "/a/game" holds "/a/game/x" but not "/a/game2".
// The folder counts as inside itself.
bool Inside(const fs::path& folder, const fs::path& path) {
  const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

class TWalk {
 public:
  TWalk(const fs::path& game, const fs::path& tree, const std::vector<std::string>& exclude)
      : FGame(game), FTree(tree), FExclude(exclude) {}

  // `real` is the canonical folder whose entries appear under `relative` ("" for the top);
  // `open` holds the canonical folders being walked, to refuse a link back into one.
  void Folder(const fs::path& real, const std::string& relative, std::set<fs::path>& open) {
    std::error_code error;
    fs::directory_iterator entries(real, error);
    if (error) {
      Problem(relative.empty() ? "the game folder" : relative + "/",
              "cannot be read: " + error.message());
      return;
    }
    // Erased again when the folder is done, so the set holds just the chain from the top to here.
    // A link to a sibling folder is therefore walked and its files appear under both names, while
    // a link back up the chain is refused.
    open.insert(real);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      Entry(*entries, relative, open);
    }
    // A failed increment also ends the loop, so only the error code tells a broken listing from a
    // complete one. The entries seen before it stay in the result.
    if (error) {
      Problem(relative.empty() ? "the game folder" : relative + "/",
              "cannot be read to its end: " + error.message());
    }
    open.erase(real);
  }

  // Moves the result out, so it is to be called once, after the walk.
  TGameFolder Result() { return std::move(FResult); }

 private:
  void Entry(const fs::directory_entry& entry, const std::string& folder,
             std::set<fs::path>& open) {
    const std::string name = entry.path().filename().string();
    const std::string relative = folder.empty() ? name : folder + "/" + name;
    // Exclusion comes first: an excluded dot file or broken link raises no problem, and an
    // excluded folder is not entered.
    if (MatchesGlob(FExclude, relative)) return;
    if (name.starts_with('.')) {
      Problem(relative, "starts with a dot, which the server does not serve");
      return;
    }
    std::error_code error;
    fs::path real = entry.path();
    if (entry.is_symlink(error)) {
      real = fs::canonical(entry.path(), error);
      if (error) {
        Problem(relative, "is a link that names nothing");
        return;
      }
      // A link is judged by where it finally leads, since canonical follows the whole chain of
      // links.
      if (!Inside(FGame, real)) {
        Problem(relative, "is a link that leaves the game folder (to " + real.string() + ")");
        return;
      }
    }
    const fs::file_status status = fs::status(real, error);
    if (error) {
      Problem(relative, "cannot be read: " + error.message());
      return;
    }
    if (fs::is_directory(status)) {
      if (real == FTree) return;  // the server tree inside the game folder
      if (open.count(real) != 0) {
        Problem(relative, "is a link to a folder it lies in");
        return;
      }
      Folder(real, relative, open);
    } else if (fs::is_regular_file(status)) {
      // `real` is where the bytes are read from and `relative` the name to publish; they differ
      // for links. Other kinds, such as sockets, are passed over without a problem.
      FResult.files.push_back({real, relative});
    }
  }

  void Problem(const std::string& relative, const std::string& what) {
    FResult.problems.push_back(relative + " " + what);
  }

  // These are references, so the caller's arguments must outlive the walk.
  const fs::path& FGame;
  const fs::path& FTree;
  const std::vector<std::string>& FExclude;
  TGameFolder FResult;
};

}  // namespace

TGameFolder ReadGameFolder(const fs::path& game, const fs::path& tree,
                           const std::vector<std::string>& exclude) {
  TWalk walk(game, tree, exclude);
  std::set<fs::path> open;
  walk.Folder(game, "", open);
  return walk.Result();
}

bool MatchesGlob(const std::vector<std::string>& globs, const std::string& relativePath) {
  const std::size_t slash = relativePath.rfind('/');
  const std::string name =
      slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
  for (const std::string& glob : globs) {
    const std::string& subject = glob.find('/') == std::string::npos ? name : relativePath;
    if (::fnmatch(glob.c_str(), subject.c_str(), FNM_CASEFOLD) == 0) return true;
  }
  return false;
}
