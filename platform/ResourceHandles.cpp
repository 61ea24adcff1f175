// The calls on a found resource, the same on both systems: a handle is the module's entry,
// which keeps its bytes for the process's life, so loading and freeing do nothing.

#include "Resources.h"

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

const void* LockResource(HGLOBAL loaded) {
  return loaded == nullptr ? nullptr : loaded->Bytes().data();
}

std::uint32_t SizeofResource(HMODULE, HRSRC resource) {
  return resource == nullptr ? 0 : static_cast<std::uint32_t>(resource->Bytes().size());
}

bool FreeResource(HGLOBAL) { return false; }
