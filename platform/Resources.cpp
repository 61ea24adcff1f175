#include "Resources.h"

#include <cstdio>

struct ResourceModule {
  ResourceContainer container;
};

namespace {

// Tells packsmith that this program reads its own resources: a launcher (ResourceContainer.h,
// HasResourceReaderMark). Kept by the linker as long as anything here is used.
[[gnu::used]] constexpr char ReaderMark[] = "LNCHRSRC:reads-its-own-resources:1";

ResourceModule LoadOwnModule() {
  ResourceModule module;
  try {
    module.container = ResourceContainer::ReadAppended("/proc/self/exe");
  } catch (const ResourceFormatError& error) {
    std::fprintf(stderr, "launcher: %s\n", error.message.c_str());
  }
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
  for (std::size_t i = 0; i + 1 < row->data.size(); i += 2) {
    text.push_back(static_cast<char16_t>(row->data[i] | (row->data[i + 1] << 8)));
  }
  return text;
}
