#pragma once
// The facts of the running system that the version check and the failure
// report read. The version and network-management functions are resolved
// like the desktop window manager's, from version.dll and netapi32.dll in
// the system folder, with the same failures.
#include <cstdint>

namespace tessel {

// OSVERSIONINFOEXW; its first 276 bytes are OSVERSIONINFOW.
struct OsVersionInfo {
    std::uint32_t dwOSVersionInfoSize = 0;
    std::uint32_t dwMajorVersion = 0;
    std::uint32_t dwMinorVersion = 0;
    std::uint32_t dwBuildNumber = 0;
    std::uint32_t dwPlatformId = 0;
    char16_t szCSDVersion[128] = {};
    std::uint16_t wServicePackMajor = 0;
    std::uint16_t wServicePackMinor = 0;
    std::uint16_t wSuiteMask = 0;
    std::uint8_t wProductType = 0;
    std::uint8_t wReserved = 0;
};
constexpr std::uint32_t OsVersionInfoSize = 276;
constexpr std::uint32_t OsVersionInfoExSize = 284;

// VS_FIXEDFILEINFO
struct FixedFileInfo {
    std::uint32_t dwSignature = 0;
    std::uint32_t dwStrucVersion = 0;
    std::uint32_t dwFileVersionMS = 0;
    std::uint32_t dwFileVersionLS = 0;
    std::uint32_t dwProductVersionMS = 0;
    std::uint32_t dwProductVersionLS = 0;
    std::uint32_t dwFileFlagsMask = 0;
    std::uint32_t dwFileFlags = 0;
    std::uint32_t dwFileOS = 0;
    std::uint32_t dwFileType = 0;
    std::uint32_t dwFileSubtype = 0;
    std::uint32_t dwFileDateMS = 0;
    std::uint32_t dwFileDateLS = 0;
};

// WKSTA_INFO_100
struct WkstaInfo100 {
    std::uint32_t wki100_platform_id = 0;
    const char16_t* wki100_computername = nullptr;
    const char16_t* wki100_langroup = nullptr;
    std::uint32_t wki100_ver_major = 0;
    std::uint32_t wki100_ver_minor = 0;
};

class VersionFactsRole {
public:
    virtual bool GetVersionExW(OsVersionInfo* info) = 0;
    virtual std::uint32_t GetFileVersionInfoSizeW(const char16_t* name) = 0;
    virtual bool GetFileVersionInfoW(const char16_t* name, std::uint32_t size, void* block) = 0;
    virtual bool VerQueryValueW(const void* block, const char16_t* subBlock, const void** value,
                                std::uint32_t* length) = 0;
    virtual std::uint32_t NetWkstaGetInfo(const char16_t* server, std::uint32_t level, void** buffer) = 0;
    virtual std::uint32_t NetApiBufferFree(void* buffer) = 0;

protected:
    ~VersionFactsRole() = default;
};

}  // namespace tessel
