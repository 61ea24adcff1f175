// Resources of the executable itself, on the system's resource calls. An entry found once is
// kept in the module with a copy of its bytes, so the handles stay valid for the process's
// life, as the system's do.

#include "platform/Resources.h"

#include <deque>
#include <mutex>

#include "SystemCalls.h"
#include "WideText.h"

struct ResourceModule {
  // The cache of a module seen through its const handle.
  mutable std::mutex lock;
  mutable std::deque<ResourceEntry> found;  // a deque keeps its entries in place as it grows
};

namespace {

// Tells packsmith that this program reads its own resources: a launcher (ResourceContainer.h,
// HasResourceReaderMark). Kept by the linker as long as anything here is used.
[[gnu::used]] constexpr char ReaderMark[] = "LNCHRSRC:reads-its-own-resources:1";

}  // namespace

HINSTANCE MainInstance() {
  static ResourceModule module;
  return &module;
}

HRSRC FindResource(HMODULE module, const ResourceName& name, std::uint16_t type) {
  if (module == nullptr) return nullptr;
  const ResourceModule& own = *module;
  std::lock_guard guard(own.lock);
  for (const ResourceEntry& entry : own.found) {
    if (entry.type == type && entry.name.Matches(name)) return &entry;
  }
  const void* data = nullptr;
  std::uint32_t size = 0;
  const bool found = name.IsInteger()
                         ? win32::FindOwnResource({}, name.Integer(), type, data, size)
                         : win32::FindOwnResource(WideText(name.Text()), 0, type, data, size);
  if (!found) return nullptr;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  own.found.push_back(ResourceEntry{type, name, std::vector<std::uint8_t>(bytes, bytes + size)});
  return &own.found.back();
}

UnicodeString LoadStr(int id) {
  if (id < 0 || id > 0xFFFF) return {};
  UnicodeString text;
  if (!win32::LoadOwnString(static_cast<unsigned>(id), text)) return {};
  return text;
}
