/*
 * Hashes a file's bytes as they pass and compares the result with its record. The calls go Start,
 * Update for each block in file order, then Matches, which finishes the contexts, so Start must
 * come before the next file. Start decides whether SHA-256 runs, and the other two follow that
 * choice through FWithSha256. FileHasDigests drives the same sequence over a file on disk.
 */
#include "ContentDigest.h"

#include <array>
#include <vector>

#include "platform/FileApi.h"
#include "platform/MessageBox.h"
#include "vcl/Assert.h"

// MD5_Init, MD5_Update and MD5_Final are deprecated by OpenSSL 3; the engine keeps them on
// purpose: one context, fed while the data passes.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

constexpr const char* Unit = "Units\\DownloaderThread";

}  // namespace

TContentDigest::TContentDigest() : FSha256(EVP_MD_CTX_new()) {
  LAUNCHER_ASSERT(FSha256 != nullptr, Unit);
}

void TContentDigest::Start(const File& record) {
  LAUNCHER_ASSERT(MD5_Init(&FMd5) == 1, Unit);
  FWithSha256 = record.sha256.has_value();
  if (FWithSha256) {
    LAUNCHER_ASSERT(EVP_DigestInit_ex(FSha256.get(), EVP_sha256(), nullptr) == 1, Unit);
  }
}

void TContentDigest::Update(const void* data, std::size_t length) {
  LAUNCHER_ASSERT(MD5_Update(&FMd5, data, length) == 1, Unit);
  if (FWithSha256) {
    LAUNCHER_ASSERT(EVP_DigestUpdate(FSha256.get(), data, length) == 1, Unit);
  }
}

bool TContentDigest::Matches(const File& record) {
  std::array<std::uint8_t, 16> md5{};
  LAUNCHER_ASSERT(MD5_Final(md5.data(), &FMd5) == 1, Unit);
  bool same = md5 == record.hash;
  if (FWithSha256) {
    std::array<std::uint8_t, 32> sha256{};
    unsigned length = 0;
    LAUNCHER_ASSERT(EVP_DigestFinal_ex(FSha256.get(), sha256.data(), &length) == 1, Unit);
    // An empty optional equals no digest, so a record without SHA-256 fails here if Start was
    // given one that had it.
    same = same && record.sha256 == sha256;
  }
  FWithSha256 = false;
  return same;
}

bool FileHasDigests(const UnicodeString& path, const File& record) {
  FileHandle file = FileHandle::Open(path, FileAccess::Read, FileDisposition::OpenExisting);
  if (!file.IsValid()) {
    MessageBox(nullptr, path, IntToStr(GetLastError()), MB_OK);
    return false;
  }
  TContentDigest digest;
  digest.Start(record);
  std::vector<std::uint8_t> block(65536);
  for (;;) {
    std::size_t done = 0;
    if (!file.Read(block.data(), block.size(), done)) return false;
    // A successful read of zero bytes is the end; an empty file is compared by the digests of no
    // data.
    if (done == 0) break;
    digest.Update(block.data(), done);
  }
  file.Close();
  return digest.Matches(record);
}
