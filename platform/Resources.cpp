#include "Resources.h"

#include <cstdio>
#include <fstream>
#include <iterator>

struct ResourceModule {
  ResourceContainer container;
};

namespace {

ResourceModule LoadOwnModule() {
  ResourceModule module;
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  try {
    std::size_t programSize = 0;
    module.container = ResourceContainer::Parse(bytes, programSize);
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
