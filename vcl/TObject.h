#pragma once
// The root of the class library's objects: what an event's `Sender` points at.

#include <functional>

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// An event without arguments besides its sender. An empty function means "not assigned".
using TNotifyEvent = std::function<void(TObject* sender)>;
