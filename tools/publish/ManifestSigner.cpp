/*
 * Loads an Ed25519 private key from PEM to sign manifests, and separately creates new key pairs on
 * disk. The constructor refuses a key of another kind, so Sign and PublicKey use FKey without
 * checking it again. Generation makes one key in memory, writes its two halves as PEM, the private
 * file first, and returns the raw public bytes. Failures are raised as std::runtime_error, and
 * owning pointers free the OpenSSL objects when that happens.
 */
#include "ManifestSigner.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Units/ManifestSignature.h"

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The PEM text of `key`'s private (PKCS#8, unencrypted) or public half.
enum class TKeyHalf { Private, Public };
std::string PemOf(EVP_PKEY* key, TKeyHalf half) {
  const BioPtr bio(BIO_new(BIO_s_mem()));
  const int written =
      half == TKeyHalf::Private
          ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
          : PEM_write_bio_PUBKEY(bio.get(), key);
  if (!bio || written != 1) throw std::runtime_error("cannot write the key as PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  // The memory BIO owns `data` and does not end it with a null, so the text is copied by length
  // before `bio` is freed.
  return std::string(data, static_cast<std::size_t>(length));
}

// Creates `path` new with `mode` and writes `text`; an existing file is left alone.
void WriteNewFile(const std::string& path, const std::string& text, mode_t mode) {
  // O_EXCL makes the test for an existing file and the creation one step, and the mode holds from
  // the first moment, so a private key is never briefly readable by others.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    throw std::runtime_error(path + ": " + std::strerror(errno) +
                             (errno == EEXIST ? " (an existing key is never replaced)" : ""));
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Copied first, because close and unlink may change errno. The partial file is removed, or
      // O_EXCL would refuse the next attempt.
      const std::string reason = std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      throw std::runtime_error(path + ": " + reason);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    throw std::runtime_error(path + ": " + std::strerror(errno));
  }
}

ManifestKey RawPublicKey(EVP_PKEY* key) {
  ManifestKey raw{};
  // Goes in as the room in `raw` and comes back as the bytes written.
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1 || length != raw.size()) {
    throw std::runtime_error("cannot read the public half of the key");
  }
  return raw;
}

}  // namespace

TManifestSigner::TManifestSigner(const std::string& path) {
  const std::string pem = ReadWhole(path);
  // The BIO reads `pem` in place, so `pem` must outlive it.
  const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (bio) FKey.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!FKey) {
    throw std::runtime_error(path + ": holds no PEM private key (make one with 'publish keygen')");
  }
  if (EVP_PKEY_get_id(FKey.get()) != EVP_PKEY_ED25519) {
    throw std::runtime_error(path + ": holds a private key of another kind than Ed25519");
  }
}

std::string TManifestSigner::Sign(std::string_view manifest) const {
  const DigestContextPtr context(EVP_MD_CTX_new());
  std::string signature(SignatureLength, '\0');
  std::size_t length = signature.size();
  // The digest stays null because Ed25519 does its own hashing; it also takes the whole message in
  // one EVP_DigestSign call, not in pieces.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, FKey.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(manifest.data()),
                     manifest.size()) != 1 ||
      length != SignatureLength) {
    throw std::runtime_error("cannot sign files.xml");
  }
  return signature;
}

ManifestKey TManifestSigner::PublicKey() const { return RawPublicKey(FKey.get()); }

ManifestKey GenerateSigningKey(const std::string& privatePath, const std::string& publicPath) {
  const EvpKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) throw std::runtime_error("cannot make an Ed25519 key");
  // Outside the try on purpose: when this refuses an existing key file, the handler below must not
  // run, as it would delete that key.
  WriteNewFile(privatePath, PemOf(key.get(), TKeyHalf::Private), 0600);
  try {
    WriteNewFile(publicPath, PemOf(key.get(), TKeyHalf::Public), 0644);
  } catch (const std::runtime_error&) {
    // A private key without its public half is of no use: the pair is made whole or not.
    ::unlink(privatePath.c_str());
    throw;
  }
  return RawPublicKey(key.get());
}
