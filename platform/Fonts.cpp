#include "Fonts.h"

#include <cstddef>

#include "TextRenderer.h"

// A handle is the renderer's font id plus one, so that no valid handle is null.

HANDLE AddFontMemResourceEx(const void* data, DWORD size, void* reserved, DWORD* count) {
  if (data == nullptr || size == 0 || reserved != nullptr || count == nullptr) return nullptr;
  ITextRenderer* renderer = TextRenderer();
  if (renderer == nullptr) return nullptr;
  int faces = 0;
  const int id = renderer->AddFont(data, size, faces);
  if (id < 0 || faces <= 0) {
    if (id >= 0) renderer->RemoveFont(id);
    return nullptr;
  }
  *count = static_cast<DWORD>(faces);
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id) + 1);
}

bool RemoveFontMemResourceEx(HANDLE font) {
  ITextRenderer* renderer = TextRenderer();
  if (font == nullptr || renderer == nullptr) return false;
  return renderer->RemoveFont(static_cast<int>(reinterpret_cast<std::uintptr_t>(font) - 1));
}
