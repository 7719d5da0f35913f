#pragma once
// No exception leaves a module's exports or an interface a host calls: they turn into statuses.
#include <new>

#include "com/Types.h"

template <class Body>
HRESULT GuardedCall(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
