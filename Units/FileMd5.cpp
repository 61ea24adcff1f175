#include "FileMd5.h"

#include <openssl/md5.h>

#include <vector>

#include "Units/BoxText.h"
#include "platform/FileApi.h"
#include "platform/MessageBox.h"

// MD5_Init, MD5_Update and MD5_Final are deprecated by OpenSSL 3; the program keeps them on
// purpose (one context per file, fed while the data passes).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

bool FileMd5(const UnicodeString& path, Md5Digest& digest) {
  FileHandle file = FileHandle::Open(path, FileAccess::Read, FileDisposition::OpenExisting);
  if (!file.IsValid()) {
    ShowErrorCodeBox(BoxText(path), GetLastError(), MB_OK);
    return false;
  }
  MD5_CTX context;
  if (MD5_Init(&context) != 1) return false;
  std::vector<std::uint8_t> block(65536);
  for (;;) {
    std::size_t done = 0;
    if (!file.Read(block.data(), block.size(), done)) return false;
    if (done == 0) break;
    if (MD5_Update(&context, block.data(), done) != 1) return false;
  }
  file.Close();
  return MD5_Final(digest.data(), &context) == 1;
}
