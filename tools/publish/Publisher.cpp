#include "Publisher.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "Compress.h"
#include "GameFolder.h"
#include "ManifestSigner.h"
#include "ManifestText.h"
#include "PublishCache.h"
#include "Units/Manifest.h"
#include "Units/ManifestSignature.h"
#include "Units/file_utils.h"
#include "platform/MessageBox.h"

namespace fs = std::filesystem;

namespace {

constexpr char ManifestName[] = "files.xml";
constexpr char CacheName[] = ".publish-cache";
constexpr char TemporarySuffix[] = ".publishing";

// One file to publish: an ordinary entry or the self entry.
struct Item {
  std::string source;    // the file to read
  std::string relative;  // its path in the tree, "/"-separated, without ".bz2"
  UnicodeString path;    // the manifest path, "\"-separated
  bool critical = false;
  bool once = false;
  SourceState state;
  double mtime = 0.0;              // seconds since the epoch
  const File* previous = nullptr;  // its entry in the previous files.xml
  bool reuse = false;              // its .bz2 in the target is still right
  std::string copyFrom;            // or its .bz2 in the previous tree is, to be linked in
  Compressed result;
  double stamp = 0.0;
  std::string error;
};

std::string TreeFile(const fs::path& tree, const std::string& relative) {
  return (tree / fs::path(relative)).string() + ".bz2";
}

bool StatFile(const std::string& file, SourceState& state, double& mtime) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  state.size = st.st_size;
  state.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
  return true;
}

// Why a path found in the game folder cannot be published, or empty when it can. The
// launcher reads paths as UTF-8, compares them without regard to case, separates folders
// with "\" and batch items with "*", and refuses paths that could leave its folder; the
// server serves no file or folder whose name starts with a dot.
std::string PathProblem(const std::string& relative, const UnicodeString& path) {
  if (UnicodeToUtf8(Utf8ToUnicode(relative)) != relative) return "is not UTF-8";
  for (unsigned char c : relative) {
    if (c < 0x20 || c == 0x7F) return "holds a control character";
    if (c == '\\') return "holds a backslash";
    if (c == '*') return "holds a \"*\"";
  }
  if (relative.starts_with('.') || relative.find("/.") != std::string::npos) {
    return "starts with a dot, which the server does not serve";
  }
  if (path.size() > MaxPathUnits || relative.size() > MaxPathBytes) return "is too long";
  if (!IsInstallationPath(path)) return "would leave the installation folder";
  return {};
}

UnicodeString ManifestPath(const std::string& relative) {
  UnicodeString path = Utf8ToUnicode(relative);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileAtomically(const std::string& file, const std::string& bytes) {
  const std::string temporary = file + TemporarySuffix;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    throw std::runtime_error("cannot replace " + file);
  }
}

// Decimal units, as the launcher shows sizes.
std::string SizeText(std::int64_t bytes) {
  char text[32];
  if (bytes < 1000000000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) * 1e-6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) * 1e-9);
  }
  return text;
}

// Puts the .bz2 `from` of the previous tree at `target`: a hard link (publish replaces files
// by renames, never in place), or a copy across file systems.
void LinkOrCopy(const std::string& from, const std::string& target) {
  std::error_code error;
  fs::remove(target, error);
  fs::create_hard_link(from, target, error);
  if (error) fs::copy_file(from, target, fs::copy_options::overwrite_existing);
}

// True when `path` names something inside `folder` (both canonical or weakly so).
bool IsInside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// Compresses (or links in) `jobs` on `threadCount` threads while the calling thread shows
// progress; a job's failure is left in its `error`.
void RunJobs(const std::vector<Item*>& jobs, const fs::path& tree, unsigned threadCount,
             bool showProgress) {
  std::int64_t totalBytes = 0;
  for (const Item* item : jobs) totalBytes += item->state.size;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::atomic<std::int64_t> bytesDone{0};

  const auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      Item& item = *jobs[i];
      const std::string target = TreeFile(tree, item.relative) + TemporarySuffix;
      try {
        fs::create_directories(fs::path(target).parent_path());
        if (item.copyFrom.empty()) {
          item.result = CompressFile(item.source, target, bytesDone);
        } else {
          LinkOrCopy(item.copyFrom, target);
          bytesDone += item.state.size;
        }
      } catch (const std::exception& e) {
        item.error = e.what();
      }
      ++finished;
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threadCount && t < jobs.size(); ++t) {
    workers.emplace_back(work);
    const std::string name = "publish-" + std::to_string(t);
    pthread_setname_np(workers.back().native_handle(), name.c_str());
  }
  if (showProgress) {
    while (finished < jobs.size()) {
      const std::int64_t done = bytesDone;
      std::fprintf(stderr, "\rcompressing %zu of %zu files, %s of %s (%d%%)   ",
                   static_cast<std::size_t>(finished), jobs.size(), SizeText(done).c_str(),
                   SizeText(totalBytes).c_str(),
                   totalBytes > 0 ? static_cast<int>(done * 100 / totalBytes) : 100);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::fprintf(stderr, "\r%78s\r", "");
  }
  for (std::thread& worker : workers) worker.join();
}

// One run of publish, step by step (Run).
class TPublication {
 public:
  explicit TPublication(const PublishOptions& options) : FOptions(options) {}

  int Run() {
    if (!OpenFolders()) return 1;
    if (!LoadSigners()) return 1;
    ReadSelf();
    ReadGame();
    RefuseCaseTwins();
    if (Refused()) return 1;
    LoadPrevious();
    PlanWork();
    if (FOptions.dryRun) return DryRun();
    if (!RunAllJobs()) return 1;
    CommitStreams();
    WriteManifestAndSignature();
    const std::size_t pruned = FOptions.prune ? Prune(TPruneMode::Remove) : 0;
    Report(pruned);
    return 0;
  }

 private:
  enum class TPruneMode { List, Remove };

  bool OpenFolders() {
    std::error_code error;
    if (!fs::is_directory(FOptions.gameFolder, error)) {
      std::cerr << "publish: " << FOptions.gameFolder << " is not a folder\n";
      return false;
    }
    if (!FOptions.dryRun) fs::create_directories(FOptions.serverTree);
    FGame = fs::canonical(FOptions.gameFolder);
    FTree = fs::weakly_canonical(FOptions.serverTree);
    if (FGame == FTree) {
      std::cerr << "publish: the server tree must not be the game folder\n";
      return false;
    }
    FPrevious = FTree;
    if (!FOptions.previousTree.empty()) {
      if (!fs::is_regular_file(fs::path(FOptions.previousTree) / ManifestName, error)) {
        std::cerr << "publish: " << FOptions.previousTree << " holds no " << ManifestName << '\n';
        return false;
      }
      FPrevious = fs::canonical(FOptions.previousTree);
    }
    return true;
  }

  // The signing keys, read before anything is written. A key inside the server tree would be
  // served to anyone, and one inside the game folder published to every player: refused.
  bool LoadSigners() {
    for (const std::string& path : FOptions.signingKeys) {
      const fs::path key = fs::weakly_canonical(path);
      if (IsInside(key, FTree) || IsInside(key, FGame)) {
        std::cerr << "publish: the signing key " << path << " lies inside the "
                  << (IsInside(key, FTree) ? "server tree" : "game folder")
                  << "; keep the private key off the server\n";
        return false;
      }
      FSigners.emplace_back(path);
    }
    return true;
  }

  void ReadSelf() {
    if (FOptions.selfFile.empty()) return;
    FHasSelf = true;
    FSelf.source = FOptions.selfFile;
    FSelf.relative = FOptions.selfPath.empty() ? fs::path(FOptions.selfFile).filename().string()
                                               : FOptions.selfPath;
    std::replace(FSelf.relative.begin(), FSelf.relative.end(), '\\', '/');
    FSelf.path = ManifestPath(FSelf.relative);
    if (const std::string problem = PathProblem(FSelf.relative, FSelf.path); !problem.empty()) {
      FOtherProblems.push_back("the self path " + FSelf.relative + " " + problem);
    }
    std::error_code error;
    if (!StatFile(FSelf.source, FSelf.state, FSelf.mtime) ||
        !fs::is_regular_file(FSelf.source, error)) {
      FOtherProblems.push_back("the launcher binary " + FSelf.source + " cannot be read");
    }
  }

  // The game folder without the launcher that the self entry already describes.
  void ReadGame() {
    TGameFolder folder = ReadGameFolder(FGame, FTree, FOptions.exclude);
    FGameProblems = std::move(folder.problems);
    for (TGameFile& file : folder.files) {
      Item item;
      item.source = file.source.string();
      item.relative = std::move(file.relative);
      item.path = ManifestPath(item.relative);
      if (FHasSelf && ComparePaths(item.path, FSelf.path) == 0) continue;
      if (const std::string problem = PathProblem(item.relative, item.path); !problem.empty()) {
        FGameProblems.push_back(item.relative + " " + problem);
        continue;
      }
      item.critical = MatchesGlob(FOptions.critical, item.relative);
      item.once = MatchesGlob(FOptions.once, item.relative);
      if (!StatFile(item.source, item.state, item.mtime)) {
        FGameProblems.push_back(item.relative + " cannot be read");
        continue;
      }
      FItems.push_back(std::move(item));
    }
  }

  // The launcher keeps one of several paths equal but for case: refuse them all.
  void RefuseCaseTwins() {
    std::sort(FItems.begin(), FItems.end(),
              [](const Item& a, const Item& b) { return ComparePaths(a.path, b.path) < 0; });
    for (std::size_t i = 1; i < FItems.size(); ++i) {
      if (ComparePaths(FItems[i - 1].path, FItems[i].path) == 0) {
        FGameProblems.push_back(FItems[i - 1].relative + " and " + FItems[i].relative +
                                " differ only in letter case");
      }
    }
  }

  bool Refused() const {
    if (FGameProblems.empty() && FOtherProblems.empty()) return false;
    for (const std::string& problem : FOtherProblems) std::cerr << "publish: " << problem << '\n';
    for (const std::string& problem : FGameProblems) std::cerr << "publish: " << problem << '\n';
    std::cerr << "publish: nothing was written"
              << (FGameProblems.empty() ? "" : "; fix these files or leave them out with --exclude")
              << '\n';
    return true;
  }

  // The previous files.xml (for the stamps and hashes of unchanged files) and the cache of
  // the tree it lies in. One that cannot be read (hand-edited, damaged) counts as none:
  // every file then counts as changed, and the highest stamps still keep new ones above.
  void LoadPrevious() {
    const std::string xml = ReadFile(FPrevious / ManifestName);
    FCache.Load((FPrevious / CacheName).string());
    if (!xml.empty()) {
      try {
        File self;
        if (!ParseManifest(xml, FPreviousManifest, self)) throw std::runtime_error("");
      } catch (const std::exception& e) {
        std::cerr << "publish: the old " << (FPrevious / ManifestName).string() << " is ignored"
                  << (*e.what() != '\0' ? ": " : "") << e.what() << '\n';
        FPreviousManifest.clear();
        FCache.Clear();
      }
    }
    FCache.RaiseHighWater(HighestStampOf(xml));
    for (const File& entry : FPreviousManifest) FCache.RaiseHighWater(entry.timestamp);
    if (!FPreviousManifest.empty()) FPreviousSha256 = Sha256sOf(xml);
    FPreviousVersion = VersionOf(xml);
    if (FPrevious != FTree) {
      // A tree published over with --previous: its clients may hold its stamps and its
      // version too.
      const std::string own = ReadFile(FTree / ManifestName);
      FCache.RaiseHighWater(HighestStampOf(own));
      FPreviousVersion = std::max(FPreviousVersion, VersionOf(own));
      ManifestSet ownManifest;
      File ownSelf;
      try {
        if (ParseManifest(own, ownManifest, ownSelf)) {
          for (const File& entry : ownManifest) FCache.RaiseHighWater(entry.timestamp);
        }
      } catch (const std::exception&) {
        // Its entries cannot be read; its highest stamp above still counts.
      }
    }
    FHighWater = FCache.HighWater();
  }

  // Which files are compressed, which keep their .bz2, which are linked in from the
  // previous tree.
  void PlanWork() {
    for (Item& item : FItems) {
      File key;
      key.path = item.path;
      const auto found = FPreviousManifest.find(key);
      if (found != FPreviousManifest.end() && found->path == item.path) item.previous = &*found;
      const SourceState* seen = FCache.Find(UnicodeToUtf8(item.path));
      std::error_code sizeError;
      const std::string previousStream = TreeFile(FPrevious, item.relative);
      // A file whose previous entry has no SHA-256 or no decoded length (a tree published
      // before entries carried them) is compressed again to get them; its stamp stays when
      // its MD5 did.
      const auto sha256 = FPreviousSha256.find(item.path);
      const bool unchanged = !FOptions.force && item.previous != nullptr && seen != nullptr &&
                             *seen == item.state && sha256 != FPreviousSha256.end() &&
                             static_cast<std::int64_t>(fs::file_size(previousStream, sizeError)) ==
                                 item.previous->size &&
                             !sizeError && item.previous->length == item.state.size;
      if (unchanged) {
        item.result.md5 = item.previous->hash;
        item.result.sha256 = sha256->second;
        item.result.size = item.previous->size;
        item.result.length = item.previous->length;
        item.stamp = item.previous->timestamp;
        if (FPrevious == FTree) {
          item.reuse = true;
          continue;
        }
        item.copyFrom = previousStream;
      }
      FJobs.push_back(&item);
    }
    if (FHasSelf) FJobs.push_back(&FSelf);
    // The largest first, so that no core is left with a big file at the end.
    std::stable_sort(FJobs.begin(), FJobs.end(),
                     [](const Item* a, const Item* b) { return a->state.size > b->state.size; });
  }

  int DryRun() {
    std::size_t toCompress = 0;
    for (const Item& item : FItems) {
      if (item.reuse || !item.copyFrom.empty()) continue;
      ++toCompress;
      std::cout << (item.previous == nullptr ? "new       " : "compress  ") << item.relative
                << '\n';
    }
    if (FHasSelf) std::cout << "self      " << FSelf.relative << '\n';
    std::set<std::string> kept;
    for (const Item& item : FItems) kept.insert(UnicodeToUtf8(item.path));
    std::size_t removed = 0;
    for (const File& entry : FPreviousManifest) {
      if (kept.count(UnicodeToUtf8(entry.path)) != 0) continue;
      ++removed;
      std::cout << "remove    " << UnicodeToUtf8(entry.path) << '\n';
    }
    const std::size_t pruned = FOptions.prune ? Prune(TPruneMode::List) : 0;
    for (const TManifestSigner& signer : FSigners) {
      std::cout << "sign      " << SignatureFileName << " by key "
                << ManifestKeyFingerprint(signer.PublicKey()) << '\n';
    }
    std::error_code error;
    if (FSigners.empty() && fs::exists(FTree / SignatureFileName, error)) {
      std::cout << "remove    " << SignatureFileName << " (this files.xml is not signed)\n";
    }
    std::cout << "publish --dry-run: " << FItems.size() << " files, " << toCompress
              << " to compress, " << FItems.size() - toCompress << " unchanged, " << removed
              << " removed" << (FOptions.prune ? ", " + std::to_string(pruned) + " to prune" : "")
              << "; nothing was written\n";
    return 0;
  }

  bool RunAllJobs() {
    const unsigned threadCount =
        FOptions.jobs != 0 ? FOptions.jobs : std::max(1u, std::thread::hardware_concurrency());
    RunJobs(FJobs, FTree, threadCount, !FOptions.quiet && ::isatty(STDERR_FILENO) != 0);
    bool failed = false;
    for (const Item* job : FJobs) {
      if (job->error.empty()) continue;
      std::cerr << "publish: " << job->error << '\n';
      failed = true;
    }
    if (!failed) return true;
    for (const Item* job : FJobs) {
      std::error_code ignored;
      fs::remove(TreeFile(FTree, job->relative) + TemporarySuffix, ignored);
    }
    std::cerr << "publish: nothing was published\n";
    return false;
  }

  // Moves every job's .bz2 into place and gives it its stamp: a changed or new file's lies
  // above every stamp issued before it.
  void CommitStreams() {
    const double raised = std::nextafter(FHighWater, std::numeric_limits<double>::infinity());
    for (Item* job : FJobs) {
      const std::string target = TreeFile(FTree, job->relative);
      if (std::rename((target + TemporarySuffix).c_str(), target.c_str()) != 0) {
        throw std::runtime_error("cannot replace " + target);
      }
      if (job == &FSelf || !job->copyFrom.empty()) continue;
      if (job->previous != nullptr && job->previous->hash == job->result.md5) {
        job->stamp = job->previous->timestamp;
      } else {
        job->stamp = job->mtime > FHighWater ? job->mtime : raised;
      }
    }
  }

  // files.xml, then at once its signature (or the removal of a stale one), then the cache.
  void WriteManifestAndSignature() {
    std::vector<File> entries;
    TPublishCache cache;
    cache.RaiseHighWater(FHighWater);
    for (const Item& item : FItems) {
      File entry;
      entry.critical = item.critical;
      entry.once = item.once;
      entry.path = item.path;
      entry.hash = item.result.md5;
      entry.sha256 = item.result.sha256;
      entry.size = item.result.size;
      entry.timestamp = item.stamp;
      entry.length = item.result.length;
      entries.push_back(entry);
      cache.Put(UnicodeToUtf8(item.path), item.state);
      cache.RaiseHighWater(item.stamp);
    }
    File self;
    if (FHasSelf) {
      self.path = FSelf.path;
      self.hash = FSelf.result.md5;
      self.sha256 = FSelf.result.sha256;
      self.size = FSelf.result.size;
      self.length = FSelf.result.length;
    }
    const std::string xml =
        ManifestText(FHasSelf ? &self : nullptr, entries, cache.HighWater(), NextVersion());
    std::string signatures;
    for (const TManifestSigner& signer : FSigners) signatures += signer.Sign(xml);
    // The two renames follow each other at once: a launcher that holds a key and fetches in
    // between meets a signature of the other files.xml, refuses that one run, and takes the
    // pair on its next.
    WriteFileAtomically((FTree / ManifestName).string(), xml);
    const fs::path signatureFile = FTree / SignatureFileName;
    if (!signatures.empty()) {
      WriteFileAtomically(signatureFile.string(), signatures);
    } else if (std::error_code error; fs::remove(signatureFile, error)) {
      std::cerr << "publish: removed " << signatureFile.string()
                << ": this files.xml is not signed (--sign)\n";
    }
    cache.Save((FTree / CacheName).string());
  }

  // Above every version published before, and at least the time now.
  std::uint64_t NextVersion() const {
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    return std::max(FPreviousVersion + 1, now);
  }

  // The .bz2 files of the target that no entry names (files removed from the game): listed,
  // or removed together with the folders they leave empty. Returns how many there are.
  std::size_t Prune(TPruneMode mode) const {
    std::set<std::string> published;
    for (const Item& item : FItems) published.insert(item.relative + ".bz2");
    if (FHasSelf) published.insert(FSelf.relative + ".bz2");
    std::vector<fs::path> stale;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(FTree, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory() && it->path() == FGame) {
        it.disable_recursion_pending();
        continue;
      }
      const fs::path& file = it->path();
      if (it->is_symlink() || !it->is_regular_file() || file.extension() != ".bz2") continue;
      if (published.count(file.lexically_relative(FTree).generic_string()) == 0) {
        stale.push_back(file);
      }
    }
    for (const fs::path& file : stale) {
      const std::string relative = file.lexically_relative(FTree).generic_string();
      if (mode == TPruneMode::List) {
        std::cout << "prune     " << relative << '\n';
        continue;
      }
      fs::remove(file);
      for (fs::path folder = file.parent_path(); folder != FTree && fs::is_empty(folder, error);
           folder = folder.parent_path()) {
        fs::remove(folder, error);
      }
    }
    return stale.size();
  }

  void Report(std::size_t pruned) const {
    std::size_t compressed = 0;
    for (const Item* job : FJobs) compressed += job != &FSelf && job->copyFrom.empty() ? 1 : 0;
    std::cout << "published " << FItems.size() << " files to " << FTree.string() << " ("
              << compressed << " compressed, " << FItems.size() - compressed << " unchanged"
              << (FHasSelf ? ", with the self entry" : "")
              << (FOptions.prune ? ", " + std::to_string(pruned) + " stale .bz2 removed" : "")
              << (FSigners.empty() ? "" : ", signed") << ")\n";
  }

  const PublishOptions& FOptions;
  fs::path FGame;
  fs::path FTree;
  fs::path FPrevious;  // the tree whose files.xml and cache describe the last publish
  std::vector<std::string> FGameProblems;
  std::vector<std::string> FOtherProblems;
  std::vector<Item> FItems;  // sorted by path once read
  bool FHasSelf = false;
  Item FSelf;
  ManifestSet FPreviousManifest;
  TPublishCache FCache;
  double FHighWater = 0.0;  // the highest stamp issued before this run
  std::map<UnicodeString, std::array<std::uint8_t, 32>> FPreviousSha256;  // by manifest path
  std::uint64_t FPreviousVersion = 0;  // the highest version published before this run
  std::vector<TManifestSigner> FSigners;
  std::vector<Item*> FJobs;
};

}  // namespace

int Publish(const PublishOptions& options) {
  // The tool's boxes (from the manifest reader) are lines on stderr.
  SetMessageBoxPresenter([](const UnicodeString& text, const UnicodeString& caption, unsigned) {
    std::cerr << "publish: " << UnicodeToUtf8(caption) << " " << UnicodeToUtf8(text) << '\n';
    return IDOK;
  });
  try {
    return TPublication(options).Run();
  } catch (const std::exception& e) {
    std::cerr << "publish: " << e.what() << '\n';
    return 1;
  }
}
