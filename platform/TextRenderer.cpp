/*
 * Keeps one renderer pointer, null until set, which threads can swap atomically.
 */
#include "TextRenderer.h"

#include <atomic>

namespace {
std::atomic<ITextRenderer*> installed{nullptr};
}

void SetTextRenderer(ITextRenderer* renderer) { installed.store(renderer); }
ITextRenderer* TextRenderer() { return installed.load(); }
