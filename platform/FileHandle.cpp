// The ownership of a file handle, the same on both systems; each system's FileApi.cpp opens,
// uses and closes it.

#include <utility>

#include "FileApi.h"

FileHandle::FileHandle(FileHandle&& other) noexcept
    : FNative(std::exchange(other.FNative, InvalidNative)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    FNative = std::exchange(other.FNative, InvalidNative);
  }
  return *this;
}

FileHandle::~FileHandle() { Close(); }
