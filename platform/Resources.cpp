#include "Resources.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

struct ResourceModule {
  ResourceContainer container;
};

namespace {

// Tells packsmith that this program reads its own resources: a launcher (ResourceContainer.h,
// HasResourceReaderMark). Kept by the linker as long as anything here is used.
[[gnu::used]] constexpr char ReaderMark[] = "LNCHRSRC:reads-its-own-resources:1";

// The executable is mapped rather than read into memory of its own, for the process's life,
// and the payloads are used where they are: only the pages of the container that are read are
// touched, and nothing is copied. This is on the way to the window's first picture. The
// mapping stays valid when the file is replaced (a new file under the name; the running one
// cannot be written).
ResourceModule LoadOwnModule() {
  ResourceModule module;
  const int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (file < 0) return module;
  struct stat info {};
  void* mapped = MAP_FAILED;
  std::size_t size = 0;
  if (fstat(file, &info) == 0 && info.st_size > 0) {
    size = static_cast<std::size_t>(info.st_size);
    mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
  }
  close(file);
  if (mapped == MAP_FAILED) return module;
  try {
    std::size_t programSize = 0;
    module.container = ResourceContainer::Parse(
        std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(mapped), size), programSize,
        TPayloads::Borrowed);
  } catch (const ResourceFormatError& error) {
    std::fprintf(stderr, "launcher: %s\n", error.message.c_str());
  }
  // Kept while the container points into it; a program without one lets it go.
  if (module.container.Entries().empty()) munmap(mapped, size);
  return module;
}

}  // namespace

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
  const std::span<const std::uint8_t> bytes = row->Bytes();
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return text;
}
