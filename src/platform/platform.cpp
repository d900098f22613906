#include "platform/platform.h"

#include "platform/handle_guard.h"

namespace tessel {

namespace {
Platform* Current = nullptr;
}

Platform& Os() { return *Current; }

void SetPlatform(Platform* platform) { Current = platform; }

THandleGuard::~THandleGuard() {
    if (FHandle != 0 && FHandle != InvalidHandleValue) Os().CloseHandle(FHandle);
}

TComApartment::TComApartment()
    : FInitialised(Os().CoInitializeEx(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE) >= 0) {}

TComApartment::~TComApartment() {
    if (FInitialised) Os().CoUninitialize();
}

}  // namespace tessel
