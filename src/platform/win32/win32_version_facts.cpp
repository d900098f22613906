#include "platform/win32/win32_support.h"

#include <lm.h>

#include <cstddef>

namespace tessel {

static_assert(sizeof(OsVersionInfo) == sizeof(OSVERSIONINFOEXW) && sizeof(OSVERSIONINFOEXW) == OsVersionInfoExSize);
static_assert(sizeof(OSVERSIONINFOW) == OsVersionInfoSize);
static_assert(sizeof(FixedFileInfo) == sizeof(VS_FIXEDFILEINFO));
static_assert(sizeof(WkstaInfo100) == sizeof(WKSTA_INFO_100) &&
              offsetof(WkstaInfo100, wki100_ver_minor) == offsetof(WKSTA_INFO_100, wki100_ver_minor));

namespace {

SystemLibrary VersionApi{L"version.dll", nullptr};
SystemLibrary NetApi{L"netapi32.dll", nullptr};

using GetFileVersionInfoSizeWFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using GetFileVersionInfoWFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using VerQueryValueWFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
using NetWkstaGetInfoFn = NET_API_STATUS(WINAPI*)(LMSTR, DWORD, LPBYTE*);
using NetApiBufferFreeFn = NET_API_STATUS(WINAPI*)(LPVOID);
GetFileVersionInfoSizeWFn GetFileVersionInfoSizeWSlot = nullptr;
GetFileVersionInfoWFn GetFileVersionInfoWSlot = nullptr;
VerQueryValueWFn VerQueryValueWSlot = nullptr;
NetWkstaGetInfoFn NetWkstaGetInfoSlot = nullptr;
NetApiBufferFreeFn NetApiBufferFreeSlot = nullptr;

}  // namespace

// ---- Version facts -----------------------------------------------------

bool Win32Platform::GetVersionExW(OsVersionInfo* info) {
    return ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(info)) != FALSE;
}

std::uint32_t Win32Platform::GetFileVersionInfoSizeW(const char16_t* name) {
    DWORD handle = 0;
    return SystemFunction(GetFileVersionInfoSizeWSlot, VersionApi, "GetFileVersionInfoSizeW")(W(name), &handle);
}

bool Win32Platform::GetFileVersionInfoW(const char16_t* name, std::uint32_t size, void* block) {
    return SystemFunction(GetFileVersionInfoWSlot, VersionApi, "GetFileVersionInfoW")(W(name), 0, size, block) !=
           FALSE;
}

bool Win32Platform::VerQueryValueW(const void* block, const char16_t* subBlock, const void** value,
                                   std::uint32_t* length) {
    void* found = nullptr;
    UINT size = 0;
    const BOOL ok = SystemFunction(VerQueryValueWSlot, VersionApi, "VerQueryValueW")(block, W(subBlock), &found, &size);
    *value = found;
    *length = size;
    return ok != FALSE;
}

std::uint32_t Win32Platform::NetWkstaGetInfo(const char16_t* server, std::uint32_t level, void** buffer) {
    LPBYTE data = nullptr;
    const NET_API_STATUS status =
        SystemFunction(NetWkstaGetInfoSlot, NetApi, "NetWkstaGetInfo")(const_cast<LMSTR>(W(server)), level, &data);
    *buffer = data;
    return status;
}

std::uint32_t Win32Platform::NetApiBufferFree(void* buffer) {
    return SystemFunction(NetApiBufferFreeSlot, NetApi, "NetApiBufferFree")(buffer);
}

}  // namespace tessel
