#include "Publisher.h"

#include <fnmatch.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>

#include "Compress.h"
#include "PublishCache.h"
#include "Units/Manifest.h"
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
  const File* previous = nullptr;  // its entry in the last files.xml
  bool reuse = false;
  Compressed result;
  double stamp = 0.0;
  std::string error;
};

std::string TreeFile(const std::string& tree, const std::string& relative) {
  return (fs::path(tree) / fs::path(relative)).string() + ".bz2";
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
// with "\" and batch items with "*", and refuses paths that could leave its folder.
std::string PathProblem(const std::string& relative, const UnicodeString& path) {
  if (UnicodeToUtf8(Utf8ToUnicode(relative)) != relative) return "is not UTF-8";
  for (unsigned char c : relative) {
    if (c < 0x20 || c == 0x7F) return "holds a control character";
    if (c == '\\') return "holds a backslash";
    if (c == '*') return "holds a \"*\"";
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

std::string XmlAttribute(const UnicodeString& text) {
  std::string out;
  for (char c : UnicodeToUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string HexHash(const std::array<std::uint8_t, 16>& hash) {
  std::string out;
  char pair[3];
  for (std::uint8_t byte : hash) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    out += pair;
  }
  return out;
}

std::string StampText(double stamp) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(stamp)));
  return text;
}

// One entry per line, attributes in the order path, size, hash, timestamp, once, length.
std::string ManifestText(const Item* self, const std::vector<const Item*>& entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
  if (self != nullptr) {
    xml += "<self path=\"" + XmlAttribute(self->path) + "\" size=\"" +
           std::to_string(self->result.size) + "\" hash=\"" + HexHash(self->result.md5) +
           "\" length=\"" + std::to_string(self->result.length) + "\"/>\n";
  }
  for (const Item* item : entries) {
    xml += item->critical ? "<critical" : "<normal";
    xml += " path=\"" + XmlAttribute(item->path) + "\" size=\"" +
           std::to_string(item->result.size) + "\" hash=\"" + HexHash(item->result.md5) +
           "\" timestamp=\"" + StampText(item->stamp) + "\"";
    if (item->once) xml += " once=\"once\"";
    xml += " length=\"" + std::to_string(item->result.length) + "\"/>\n";
  }
  return xml + "</files>\n";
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

// Compresses `jobs` on `threadCount` threads while the calling thread shows progress.
void CompressAll(const std::vector<Item*>& jobs, const std::string& tree, unsigned threadCount,
                 bool showProgress) {
  std::int64_t totalBytes = 0;
  for (const Item* item : jobs) totalBytes += item->state.size;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::atomic<std::int64_t> bytesDone{0};

  const auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      Item& item = *jobs[i];
      const std::string target = TreeFile(tree, item.relative);
      try {
        fs::create_directories(fs::path(target).parent_path());
        item.result = CompressFile(item.source, target + TemporarySuffix, bytesDone);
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

// The previous files.xml of the tree, for the stamps and hashes of unchanged files. One that
// cannot be read (hand-edited, damaged) counts as none; `readable` tells which.
bool LoadPrevious(const std::string& file, ManifestSet& manifest, File& self) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return true;
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return ParseManifest(body, manifest, self);
  } catch (const std::exception& e) {
    std::cerr << "publish: " << e.what() << '\n';
    return false;
  }
}

}  // namespace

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

int Publish(const PublishOptions& options) {
  // The tool's boxes (from the manifest reader) are lines on stderr.
  SetMessageBoxPresenter([](const UnicodeString& text, const UnicodeString& caption, unsigned) {
    std::cerr << "publish: " << UnicodeToUtf8(caption) << " " << UnicodeToUtf8(text) << '\n';
    return IDOK;
  });
  try {
    std::error_code error;
    if (!fs::is_directory(options.gameFolder, error)) {
      std::cerr << "publish: " << options.gameFolder << " is not a folder\n";
      return 1;
    }
    fs::create_directories(options.serverTree);
    const fs::path game = fs::canonical(options.gameFolder);
    const fs::path tree = fs::canonical(options.serverTree);
    if (game == tree) {
      std::cerr << "publish: the server tree must not be the game folder\n";
      return 1;
    }
    const std::string treeText = tree.string();

    std::vector<std::string> problems;
    std::vector<Item> items;
    Item self;
    const bool hasSelf = !options.selfFile.empty();
    if (hasSelf) {
      self.source = options.selfFile;
      self.relative = options.selfPath.empty() ? fs::path(options.selfFile).filename().string()
                                               : options.selfPath;
      std::replace(self.relative.begin(), self.relative.end(), '\\', '/');
      self.path = ManifestPath(self.relative);
      if (const std::string problem = PathProblem(self.relative, self.path); !problem.empty()) {
        problems.push_back("the self path " + self.relative + " " + problem);
      }
      if (!StatFile(self.source, self.state, self.mtime) || !fs::is_regular_file(self.source)) {
        problems.push_back("the launcher binary " + self.source + " cannot be read");
      }
    }

    // The game folder, without the server tree when it lies inside, without symbolic links
    // to folders, and without the launcher that the self entry already describes.
    for (auto it = fs::recursive_directory_iterator(game); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->is_directory() && fs::equivalent(it->path(), tree)) {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file()) continue;
      Item item;
      item.source = it->path().string();
      item.relative = it->path().lexically_relative(game).generic_string();
      if (MatchesGlob(options.exclude, item.relative)) continue;
      item.path = ManifestPath(item.relative);
      if (hasSelf && ComparePaths(item.path, self.path) == 0) continue;
      if (const std::string problem = PathProblem(item.relative, item.path); !problem.empty()) {
        problems.push_back(item.relative + " " + problem);
        continue;
      }
      item.critical = MatchesGlob(options.critical, item.relative);
      item.once = MatchesGlob(options.once, item.relative);
      if (!StatFile(item.source, item.state, item.mtime)) {
        problems.push_back(item.relative + " cannot be read");
        continue;
      }
      items.push_back(std::move(item));
    }

    // The launcher keeps one of several paths equal but for case: refuse them all.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return ComparePaths(a.path, b.path) < 0; });
    for (std::size_t i = 1; i < items.size(); ++i) {
      if (ComparePaths(items[i - 1].path, items[i].path) == 0) {
        problems.push_back(items[i - 1].relative + " and " + items[i].relative +
                           " differ only in letter case");
      }
    }
    if (!problems.empty()) {
      for (const std::string& problem : problems) std::cerr << "publish: " << problem << '\n';
      std::cerr << "publish: nothing was written; rename the files or leave them out with "
                   "--exclude\n";
      return 1;
    }

    ManifestSet previous;
    File previousSelf;
    const std::string manifestFile = (tree / ManifestName).string();
    const std::string cacheFile = (tree / CacheName).string();
    TPublishCache cache;
    cache.Load(cacheFile);
    if (!LoadPrevious(manifestFile, previous, previousSelf)) {
      // Without the old hashes every file counts as changed; the cache's high-water mark
      // still keeps new stamps above the old ones.
      std::cerr << "publish: the old " << ManifestName << " is ignored\n";
      previous.clear();
      cache.Clear();
    }
    for (const File& entry : previous) cache.RaiseHighWater(entry.timestamp);
    const double highWater = cache.HighWater();

    std::vector<Item*> jobs;
    for (Item& item : items) {
      File key;
      key.path = item.path;
      const auto found = previous.find(key);
      if (found != previous.end() && found->path == item.path) item.previous = &*found;
      const SourceState* seen = cache.Find(UnicodeToUtf8(item.path));
      std::error_code sizeError;
      // An entry of an older publish without the decoded length is compressed again.
      item.reuse =
          !options.force && item.previous != nullptr && seen != nullptr && *seen == item.state &&
          static_cast<std::int64_t>(fs::file_size(TreeFile(treeText, item.relative), sizeError)) ==
              item.previous->size &&
          !sizeError && item.previous->length == item.state.size;
      if (item.reuse) {
        item.result.md5 = item.previous->hash;
        item.result.size = item.previous->size;
        item.result.length = item.previous->length;
        item.stamp = item.previous->timestamp;
      } else {
        jobs.push_back(&item);
      }
    }
    if (hasSelf) jobs.push_back(&self);
    // The largest first, so that no core is left with a big file at the end.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Item* a, const Item* b) { return a->state.size > b->state.size; });

    const unsigned threadCount =
        options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    CompressAll(jobs, treeText, threadCount, !options.quiet && ::isatty(STDERR_FILENO) != 0);

    bool failed = false;
    for (const Item* job : jobs) {
      if (job->error.empty()) continue;
      std::cerr << "publish: " << job->error << '\n';
      failed = true;
    }
    if (failed) {
      for (const Item* job : jobs) {
        std::error_code ignored;
        fs::remove(TreeFile(treeText, job->relative) + TemporarySuffix, ignored);
      }
      std::cerr << "publish: nothing was published\n";
      return 1;
    }

    // A changed or new file's stamp lies above every stamp published before it.
    const double raised = std::nextafter(highWater, std::numeric_limits<double>::infinity());
    for (Item* job : jobs) {
      const std::string target = TreeFile(treeText, job->relative);
      if (std::rename((target + TemporarySuffix).c_str(), target.c_str()) != 0) {
        throw std::runtime_error("cannot replace " + target);
      }
      if (job == &self) continue;
      if (job->previous != nullptr && job->previous->hash == job->result.md5) {
        job->stamp = job->previous->timestamp;
      } else {
        job->stamp = job->mtime > highWater ? job->mtime : raised;
      }
    }

    std::vector<const Item*> entries;
    cache.Clear();
    cache.RaiseHighWater(highWater);
    for (const Item& item : items) {
      entries.push_back(&item);
      cache.Put(UnicodeToUtf8(item.path), item.state);
      cache.RaiseHighWater(item.stamp);
    }
    WriteFileAtomically(manifestFile, ManifestText(hasSelf ? &self : nullptr, entries));
    cache.Save(cacheFile);

    std::size_t compressed = jobs.size() - (hasSelf ? 1 : 0);
    std::cout << "published " << items.size() << " files to " << treeText << " (" << compressed
              << " compressed, " << items.size() - compressed << " unchanged"
              << (hasSelf ? ", with the self entry" : "") << ")\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "publish: " << e.what() << '\n';
    return 1;
  }
}
