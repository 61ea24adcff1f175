/*
 * Compresses one file and hashes its original bytes in the same read loop. CompressFile opens both
 * ends and then takes one of two paths: a large file goes through TBz2StreamCompressor under a
 * lock shared by all threads, any other through a serial loop around libbz2. Both paths feed the
 * digests, the progress counter and the totals, and both meet at the end, where the digests are
 * finished and the output is closed.
 */
#include "Compress.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "Units/Bz2StreamCompressor.h"
#include "platform/CurlAndBzip2.h"

namespace {

constexpr std::size_t ChunkSize = 1 << 20;
// Files from this size on are compressed on every core, one such file at a time while the
// other threads go on with smaller files; the stream is the same either way.
constexpr off_t ParallelFrom = 8 << 20;
std::mutex parallelFile;

// The default argument reads errno at the point of the call, so nothing that may change errno
// should run between the failing call and this one.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int error = errno) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// An owned descriptor.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Loops because write may take only part of the data; the pointer and the count move on by what
// was taken.
void WriteAll(int fd, const char* data, std::size_t count, const std::string& path) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", path);
    data += n;
    count -= static_cast<std::size_t>(n);
  }
}

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The bzip2 stream state, ended on every way out.
struct Bz2Stream {
  bz_stream stream{};
  bool open = false;
  ~Bz2Stream() {
    if (open) BZ2_bzCompressEnd(&stream);
  }
};

}  // namespace

Compressed CompressFile(const std::string& source, const std::string& target,
                        std::atomic<std::int64_t>& progress) {
  Descriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) Fail("cannot open", source);
  // An existing target is emptied here, before any source byte is read, so a later failure does
  // not bring its old content back.
  Descriptor out{::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (out.fd < 0) Fail("cannot create", target);

  std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
  std::unique_ptr<EVP_MD_CTX, DigestFree> sha256(EVP_MD_CTX_new());
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_md5(), nullptr) != 1 || !sha256 ||
      EVP_DigestInit_ex(sha256.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("MD5 or SHA-256 is not available");
  }
  Bz2Stream bz;
  if (BZ2_bzCompressInit(&bz.stream, 9, 0, 0) != BZ_OK) throw std::runtime_error("out of memory");
  // Set only after the init succeeded, so the destructor does not end a stream that was never set
  // up.
  bz.open = true;

  std::vector<char> input(ChunkSize);
  std::vector<char> output(ChunkSize);
  Compressed result;
  struct stat status {};
  // A file of exactly 8388608 bytes already takes this path. If fstat fails, the serial loop below
  // does the work, as it handles any size.
  if (::fstat(in.fd, &status) == 0 && status.st_size >= ParallelFrom) {
    // Held until the whole file is through, so a second large file waits here while smaller ones
    // pass by.
    const std::lock_guard<std::mutex> guard(parallelFile);
    TBz2StreamCompressor compressor([&](std::span<const char> bytes) {
      WriteAll(out.fd, bytes.data(), bytes.size(), target);
      result.size += static_cast<std::int64_t>(bytes.size());
    });
    for (;;) {
      const ssize_t n = ::read(in.fd, input.data(), input.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("cannot read", source);
      if (n == 0) break;
      if (EVP_DigestUpdate(digest.get(), input.data(), static_cast<std::size_t>(n)) != 1 ||
          EVP_DigestUpdate(sha256.get(), input.data(), static_cast<std::size_t>(n)) != 1)
        throw std::runtime_error("MD5 or SHA-256 failed");
      compressor.Write(reinterpret_cast<const std::uint8_t*>(input.data()),
                       static_cast<std::size_t>(n));
      // Counts source bytes, not compressed ones, as does `length`; `size` is counted where the
      // output is written.
      progress += n;
      result.length += n;
    }
    compressor.Finish();
  }
  // Output already counted means that the parallel path wrote the stream, and the serial loop is
  // skipped. Otherwise the size is still 0 here, whatever the source holds.
  bool finished = result.size > 0;
  while (!finished) {
    ssize_t n = ::read(in.fd, input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read", source);
    if (n > 0 && (EVP_DigestUpdate(digest.get(), input.data(), static_cast<std::size_t>(n)) != 1 ||
                  EVP_DigestUpdate(sha256.get(), input.data(), static_cast<std::size_t>(n)) != 1)) {
      throw std::runtime_error("MD5 or SHA-256 failed");
    }
    // End of file is not a reason to leave the loop but the signal to finish the stream. An empty
    // source goes straight to BZ_FINISH and still gives a valid, short bzip2 stream.
    const int action = n == 0 ? BZ_FINISH : BZ_RUN;
    bz.stream.next_in = input.data();
    // A read returns at most the 1 MiB of the buffer, so the cast cannot lose anything.
    bz.stream.avail_in = static_cast<unsigned>(n);
    // BZ_RUN takes all input before it returns; BZ_FINISH runs until the stream ends.
    for (;;) {
      bz.stream.next_out = output.data();
      bz.stream.avail_out = static_cast<unsigned>(output.size());
      const int status = BZ2_bzCompress(&bz.stream, action);
      if (status != BZ_RUN_OK && status != BZ_FINISH_OK && status != BZ_STREAM_END) {
        throw std::runtime_error("bzip2 failed on " + source + " (" + std::to_string(status) + ")");
      }
      // The library lowers avail_out as it fills the buffer, so the difference is what this call
      // made. It is often 0 under BZ_RUN, because output appears only when a block is full.
      const std::size_t produced = output.size() - bz.stream.avail_out;
      WriteAll(out.fd, output.data(), produced, target);
      result.size += static_cast<std::int64_t>(produced);
      if (status == BZ_STREAM_END) {
        finished = true;
        break;
      }
      // Another BZ_RUN without input would make no progress and come back as an error code, so the
      // loop must stop here and read more.
      if (action == BZ_RUN && bz.stream.avail_in == 0) break;
    }
    progress += n;
    result.length += n;
  }

  unsigned digestLength = 0;
  unsigned sha256Length = 0;
  // The digest calls write straight into the result's arrays, and the lengths must come out as 16
  // and 32 bytes to match them.
  if (EVP_DigestFinal_ex(digest.get(), result.md5.data(), &digestLength) != 1 ||
      digestLength != result.md5.size() ||
      EVP_DigestFinal_ex(sha256.get(), result.sha256.data(), &sha256Length) != 1 ||
      sha256Length != result.sha256.size()) {
    throw std::runtime_error("MD5 or SHA-256 failed");
  }
  // Closed by hand because a delayed write error can show up here, and the destructor would drop
  // it. The descriptor is set to -1 on both ways out, so that the destructor does not close a
  // number that another thread may have been given since.
  if (::close(out.fd) != 0) {
    out.fd = -1;
    Fail("cannot write", target);
  }
  out.fd = -1;
  return result;
}
