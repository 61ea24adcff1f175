/*
 * Locks during construction on request; that thread must later call Release.
 */
#include "TMutex.h"

TMutex::TMutex(bool initialOwner) {
  if (initialOwner) Acquire();
}
