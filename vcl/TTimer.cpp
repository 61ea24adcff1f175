/*
 * Funnels each property change through UpdateTimer, which stops the running platform timer and
 * starts a new one if the conditions still hold.
 */
#include "TTimer.h"

#include "platform/EventLoop.h"

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() {
  // The platform callback holds a pointer to this object, so it must not outlive it.
  if (FRunning) StopTimer(FTimerId);
}

void TTimer::SetEnabled(bool enabled) {
  FEnabled = enabled;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned intervalMs) {
  FInterval = intervalMs;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  FOnTimer = std::move(handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  if (FRunning) {
    StopTimer(FTimerId);
    FRunning = false;
  }
  const bool designing = (ComponentState() & csDesigning) != 0;
  if (FEnabled && FInterval > 0 && FOnTimer && !designing) {
    FTimerId = StartTimer(FInterval, [this] { Timer(); });
    FRunning = true;
  }
}

void TTimer::Timer() {
  if (FOnTimer) FOnTimer(this);
}
