/*
 * Reads files.xml of a tree, decodes the .bz2 of each entry and compares its size, hashes and
 * length with what the manifest gives. The entries form one list that worker threads draw from
 * through a shared atomic counter: CheckStream measures one file, and the comparison leaves at
 * most one problem text in that entry's slot. Reporting waits until the threads are joined, so the
 * findings come from one thread and in list order. Nothing in the tree is written.
 */
#include "TreeCheck.h"

#include "platform/CurlAndBzip2.h"
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "ManifestText.h"
#include "Units/Manifest.h"
#include "platform/MessageBox.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ChunkSize = 1 << 20;

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Ends the decoder on every way out of CheckStream. `open` is set only once BZ2_bzDecompressInit
// has succeeded, so a stream that was never set up is not ended.
struct TDecoder {
  bz_stream stream{};
  bool open = false;
  ~TDecoder() {
    if (open) BZ2_bzDecompressEnd(&stream);
  }
};

// Manifest paths may hold backslashes, which are ordinary name characters here, so they become "/"
// before the join. VerifyTree names files through this too, so a message shows the path that was
// opened.
std::string TreeFile(const fs::path& tree, const UnicodeString& path) {
  std::string relative = UnicodeToUtf8(path);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return (tree / relative).string() + ".bz2";
}

}  // namespace

TStreamCheck CheckStream(const std::string& path) {
  TStreamCheck check;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    check.problem = "cannot be opened: " + std::string(std::strerror(errno));
    return check;
  }
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  std::unique_ptr<EVP_MD_CTX, DigestFree> sha256(EVP_MD_CTX_new());
  TDecoder decoder;
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_md5(), nullptr) != 1 || !sha256 ||
      EVP_DigestInit_ex(sha256.get(), EVP_sha256(), nullptr) != 1 ||
      BZ2_bzDecompressInit(&decoder.stream, 0, 0) != BZ_OK) {
    ::close(fd);
    throw std::runtime_error("out of memory");
  }
  decoder.open = true;
  std::vector<char> input(ChunkSize);
  std::vector<char> output(ChunkSize);
  int status = BZ_OK;
  for (;;) {
    const ssize_t n = ::read(fd, input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      check.problem = "cannot be read: " + std::string(std::strerror(errno));
      break;
    }
    if (n == 0) {
      // The end of the file is good only after the decoder has seen the end of its stream. An
      // empty file lands here with status still BZ_OK and is reported as cut short.
      if (status != BZ_STREAM_END) check.problem = "ends before its bzip2 stream does";
      break;
    }
    check.size += n;
    // Catches trailing data when the stream ended exactly at the end of the previous piece; the
    // test after the decoding loop catches it within one piece. The decoder must not be called
    // again after BZ_STREAM_END.
    if (status == BZ_STREAM_END) {
      check.problem = "has data after its bzip2 stream";
      break;
    }
    decoder.stream.next_in = input.data();
    decoder.stream.avail_in = static_cast<unsigned>(n);
    // Until the decoder wants more input: it has taken all of it and not filled the output
    // (a full output may leave more waiting inside it).
    do {
      decoder.stream.next_out = output.data();
      decoder.stream.avail_out = static_cast<unsigned>(output.size());
      status = BZ2_bzDecompress(&decoder.stream);
      const std::size_t produced = output.size() - decoder.stream.avail_out;
      EVP_DigestUpdate(digest.get(), output.data(), produced);
      EVP_DigestUpdate(sha256.get(), output.data(), produced);
      check.length += static_cast<std::int64_t>(produced);
    } while (status == BZ_OK && (decoder.stream.avail_in > 0 || decoder.stream.avail_out == 0));
    if (status != BZ_OK && status != BZ_STREAM_END) {
      check.problem = "is not a whole bzip2 stream (bzip2 error " + std::to_string(status) + ")";
      break;
    }
    if (status == BZ_STREAM_END && decoder.stream.avail_in > 0) {
      check.problem = "has data after its bzip2 stream";
      break;
    }
  }
  ::close(fd);
  // Runs after a problem too, when the digests cover only what was decoded so far. The hashes and
  // counts describe the whole file only if `problem` is empty, so callers test that first.
  unsigned length = 0;
  EVP_DigestFinal_ex(digest.get(), check.md5.data(), &length);
  EVP_DigestFinal_ex(sha256.get(), check.sha256.data(), &length);
  return check;
}

int VerifyTree(const std::string& treeName, unsigned jobs) {
  // The manifest reader's boxes are lines on stderr.
  SetMessageBoxPresenter([](const UnicodeString& text, const UnicodeString& caption, unsigned) {
    std::cerr << "publish: " << UnicodeToUtf8(caption) << " " << UnicodeToUtf8(text) << '\n';
    return IDOK;
  });
  const fs::path tree(treeName);
  std::ifstream in(tree / "files.xml", std::ios::binary);
  if (!in) {
    std::cerr << "publish: " << (tree / "files.xml").string() << " cannot be read\n";
    return 1;
  }
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ManifestSet manifest;
  File self;
  try {
    if (!ParseManifest(body, manifest, self)) {
      std::cerr << "publish: " << (tree / "files.xml").string() << " is not a manifest\n";
      return 1;
    }
  } catch (const std::exception& error) {
    std::cerr << "publish: " << (tree / "files.xml").string() << ": " << error.what() << '\n';
    return 1;
  }
  const auto sha256s = Sha256sOf(body);
  // Holds pointers into `manifest` and `self`, so neither may change until the workers are joined.
  // An empty self path means there is no self entry.
  std::vector<const File*> entries;
  if (!self.path.empty()) entries.push_back(&self);
  for (const File& entry : manifest) entries.push_back(&entry);

  // One slot per entry, sized before the threads start: each index is handed out once by `next`,
  // so no two threads write the same string and no lock is needed.
  std::vector<std::string> problems(entries.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < entries.size(); i = next++) {
      const File& entry = *entries[i];
      const TStreamCheck check = CheckStream(TreeFile(tree, entry.path));
      if (!check.problem.empty()) {
        problems[i] = check.problem;
      } else if (check.size != entry.size) {
        problems[i] = "has " + std::to_string(check.size) + " bytes; files.xml gives " +
                      std::to_string(entry.size);
      } else if (check.md5 != entry.hash) {
        problems[i] = "decodes to bytes of another MD5 than files.xml gives";
      } else if (const auto sha256 = sha256s.find(entry.path);
                 sha256 != sha256s.end() && sha256->second != check.sha256) {
        problems[i] = "decodes to bytes of another SHA-256 than files.xml gives";
      } else if (entry.length >= 0 && check.length != entry.length) {
        // A negative length in the entry switches this comparison off.
        problems[i] = "decodes to " + std::to_string(check.length) + " bytes; files.xml gives " +
                      std::to_string(entry.length);
      }
    }
  };
  // hardware_concurrency may return 0, hence the inner max. More threads than entries would be
  // idle: 8 cores and 3 entries give 3 threads, and an empty list still gives 1.
  const unsigned threads =
      std::min<std::size_t>(jobs != 0 ? jobs : std::max(1u, std::thread::hardware_concurrency()),
                            std::max<std::size_t>(1, entries.size()));
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();

  std::size_t failed = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (problems[i].empty()) continue;
    ++failed;
    std::cerr << "publish: " << TreeFile(tree, entries[i]->path) << " " << problems[i] << '\n';
  }
  if (failed > 0) {
    std::cerr << "publish: " << failed << " of " << entries.size() << " entries do not check\n";
    return 1;
  }
  std::cout << "verified " << entries.size() << " entries of " << treeName << ": all check\n";
  return 0;
}
