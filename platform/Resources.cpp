#include "Resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

struct ResourceModule {
  ResourceContainer container;
};

namespace {

// Tells packsmith that this program reads its own resources: a launcher (ResourceContainer.h,
// HasResourceReaderMark). Kept by the linker as long as anything here is used.
[[gnu::used]] constexpr char ReaderMark[] = "LNCHRSRC:reads-its-own-resources:1";

// Reads `size` bytes at `offset` of `fd` into `out`; false on an error or an early end.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::uint8_t* out) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::uint64_t LittleEndian64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

ResourceModule LoadOwnModule() {
  ResourceModule module;
  try {
    module.container = ReadProgramResources("/proc/self/exe");
  } catch (const ResourceFormatError& error) {
    std::fprintf(stderr, "launcher: %s\n", error.message.c_str());
  }
  return module;
}

}  // namespace

ResourceContainer ReadProgramResources(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<std::uint8_t> tail(ResourceContainer::TrailerSize);
  struct stat st {};
  const bool hasTrailer =
      ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= tail.size() &&
      ReadAt(fd, st.st_size - tail.size(), tail.size(), tail.data()) &&
      std::memcmp(tail.data(), ResourceContainer::Magic, sizeof ResourceContainer::Magic) == 0;
  if (!hasTrailer) {
    ::close(fd);
    return {};
  }
  // The container's size is the trailer's last field. The parser checks it against the bytes
  // it is given, so a size that does not fit the file is refused there with the trailer alone.
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t size = LittleEndian64(tail.data() + tail.size() - 8);
  if (size > tail.size() && size <= fileSize) {
    tail.resize(static_cast<std::size_t>(size));
    if (!ReadAt(fd, fileSize - size, tail.size(), tail.data())) tail.clear();
  }
  ::close(fd);
  std::size_t programSize = 0;
  return ResourceContainer::Parse(tail, programSize);
}

HINSTANCE MainInstance() {
  static const ResourceModule module = LoadOwnModule();
  return &module;
}

HRSRC FindResource(HMODULE module, const ResourceName& name, std::uint16_t type) {
  return module == nullptr ? nullptr : module->container.Find(type, name);
}

UnicodeString LoadStr(int id) {
  if (id < 0 || id > 0xFFFF) return {};
  const HRSRC row = FindResource(MainInstance(), static_cast<std::uint16_t>(id), RT_STRING);
  if (row == nullptr) return {};
  UnicodeString text;
  for (std::size_t i = 0; i + 1 < row->data.size(); i += 2) {
    text.push_back(static_cast<char16_t>(row->data[i] | (row->data[i + 1] << 8)));
  }
  return text;
}
