#include "platform/sim/simulated_support.h"

#include <cstring>

namespace tessel {

// ---- Version facts -----------------------------------------------------

bool SimulatedDesktop::GetVersionExW(OsVersionInfo* info) {
    if (info->dwOSVersionInfoSize != OsVersionInfoSize && info->dwOSVersionInfoSize != OsVersionInfoExSize)
        return false;
    const std::uint32_t size = info->dwOSVersionInfoSize;
    *info = Version;
    info->dwOSVersionInfoSize = size;
    return true;
}

std::uint32_t SimulatedDesktop::GetFileVersionInfoSizeW(const char16_t* name) {
    return Kernel32Version && std::u16string_view(name) == u"kernel32.dll" ? sizeof(FixedFileInfo) : 0;
}

bool SimulatedDesktop::GetFileVersionInfoW(const char16_t* name, std::uint32_t size, void* block) {
    if (!Kernel32Version || std::u16string_view(name) != u"kernel32.dll" || size < sizeof(FixedFileInfo))
        return false;
    std::memcpy(block, &*Kernel32Version, sizeof(FixedFileInfo));
    return true;
}

bool SimulatedDesktop::VerQueryValueW(const void* block, const char16_t* subBlock, const void** value,
                                      std::uint32_t* length) {
    if (std::u16string_view(subBlock) != u"\\") return false;
    *value = block;
    *length = sizeof(FixedFileInfo);
    return true;
}

std::uint32_t SimulatedDesktop::NetWkstaGetInfo(const char16_t*, std::uint32_t level, void** buffer) {
    *buffer = nullptr;
    if (!Workstation || level != 100) return 53;  // ERROR_BAD_NETPATH
    *buffer = new WkstaInfo100(*Workstation);
    return 0;
}

std::uint32_t SimulatedDesktop::NetApiBufferFree(void* buffer) {
    delete static_cast<WkstaInfo100*>(buffer);
    return 0;
}

}  // namespace tessel
