#pragma once
// Ownership of a kernel handle (a file, a process, a snapshot, a mutex, the
// console) that goes back to the platform with CloseHandle.
#include <cstdint>

namespace tessel {

/// Closes the handle it is given when it goes, unless it is none: a null
/// handle or InvalidHandleValue, as calls answer when they fail, is never
/// closed, so a guard can take whatever a call answered.
class THandleGuard {
public:
    explicit THandleGuard(std::uintptr_t handle) : FHandle(handle) {}
    ~THandleGuard();
    THandleGuard(const THandleGuard&) = delete;
    THandleGuard& operator=(const THandleGuard&) = delete;

    std::uintptr_t Handle() const { return FHandle; }

private:
    std::uintptr_t FHandle;
};

}  // namespace tessel
