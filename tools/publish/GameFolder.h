#pragma once
// The files of a game folder as publish sees them. The walk follows symbolic links that stay
// inside the game folder (a link is published as the file it names, a linked folder as its
// files) and refuses every link that leaves it, names nothing or loops back into a folder
// it is in; folders it cannot read are refused by name, and so is every file or folder whose
// name starts with a dot (the server guide denies them, and the cache is one). The server tree is
// skipped when it lies inside the game folder, and so are files that an exclude glob matches. Other
// kinds of entries (sockets, pipes, devices) are not files of the game and are left out.

#include <filesystem>
#include <string>
#include <vector>

struct TGameFile {
  std::filesystem::path source;  // the file to read (through a link inside the folder)
  std::string relative;          // its path from the game folder, "/"-separated
};

struct TGameFolder {
  std::vector<TGameFile> files;
  std::vector<std::string> problems;  // one line each, naming the path
};

// `game` and `tree` are canonical. `exclude` are the --exclude globs (MatchesGlob).
TGameFolder ReadGameFolder(const std::filesystem::path& game, const std::filesystem::path& tree,
                           const std::vector<std::string>& exclude);

// Glob rules: "/" separates folders; a glob without "/" is matched against the file name,
// one with "/" against the whole path from the game folder ("*" then also crosses folders).
// Letter case is ignored, as the launcher ignores it in paths.
bool MatchesGlob(const std::vector<std::string>& globs, const std::string& relativePath);
