/*
 * Compresses one buffer into a complete bzip2 stream with a single libbz2 call, sizing the output
 * for the worst case first and cutting it to the real length afterwards.
 */
#include "Bz2Compress.h"

#include <limits>

#include "platform/CurlAndBzip2.h"
#include "vcl/Assert.h"
#include "vcl/Exception.h"

std::string Bz2Compress(const void* data, std::size_t length, int blockSize100k, int verbosity,
                        int workFactor) {
  // Half the range of unsigned leaves room for the extra 1% and 600 bytes, so destLength cannot
  // wrap.
  if (length > std::numeric_limits<unsigned>::max() / 2)
    throw Exception(u"Bz2Compress: input too large");
  // The library's bound: 1% more than the input, plus 600 bytes.
  unsigned destLength = static_cast<unsigned>(static_cast<double>(length) * 1.01 + 1) + 600;
  std::string dest(destLength, '\0');
  const int result = BZ2_bzBuffToBuffCompress(
      dest.data(), &destLength, static_cast<char*>(const_cast<void*>(data)),
      static_cast<unsigned>(length), blockSize100k, verbosity, workFactor);
  LAUNCHER_ASSERT(result == BZ_OK, "Units\\DownloaderThread");
  dest.resize(destLength);
  return dest;
}
