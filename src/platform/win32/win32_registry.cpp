#include "platform/win32/win32_support.h"

namespace tessel {

// ---- The user's part of the registry -------------------------------------

namespace {

using RegOpenKeyExWFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using RegCreateKeyExWFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, const SECURITY_ATTRIBUTES*,
                                           PHKEY, LPDWORD);
using RegQueryValueExWFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using RegSetValueExWFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
using RegDeleteValueWFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR);
using RegCloseKeyFn = LSTATUS(WINAPI*)(HKEY);
RegOpenKeyExWFn RegOpenKeyExWSlot = nullptr;
RegCreateKeyExWFn RegCreateKeyExWSlot = nullptr;
RegQueryValueExWFn RegQueryValueExWSlot = nullptr;
RegSetValueExWFn RegSetValueExWSlot = nullptr;
RegDeleteValueWFn RegDeleteValueWSlot = nullptr;
RegCloseKeyFn RegCloseKeySlot = nullptr;

HKEY Hkey(RegistryKey key) { return reinterpret_cast<HKEY>(key); }

}  // namespace

std::int32_t Win32Platform::RegOpenKeyExW(RegistryKey key, const char16_t* subKey, std::uint32_t access,
                                          RegistryKey* opened) {
    HKEY result = nullptr;
    const LSTATUS status = SystemFunction(RegOpenKeyExWSlot, AdvApi, "RegOpenKeyExW")(Hkey(key), W(subKey), 0, access,
                                                                                      &result);
    *opened = reinterpret_cast<RegistryKey>(result);
    return status;
}

std::int32_t Win32Platform::RegCreateKeyExW(RegistryKey key, const char16_t* subKey, std::uint32_t access,
                                            RegistryKey* opened) {
    HKEY result = nullptr;
    const LSTATUS status = SystemFunction(RegCreateKeyExWSlot, AdvApi, "RegCreateKeyExW")(
        Hkey(key), W(subKey), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &result, nullptr);
    *opened = reinterpret_cast<RegistryKey>(result);
    return status;
}

std::int32_t Win32Platform::RegQueryValueExW(RegistryKey key, const char16_t* name, std::uint32_t* type, void* data,
                                             std::uint32_t* size) {
    DWORD kind = 0;
    DWORD bytes = *size;
    const LSTATUS status = SystemFunction(RegQueryValueExWSlot, AdvApi, "RegQueryValueExW")(
        Hkey(key), W(name), nullptr, &kind, static_cast<LPBYTE>(data), &bytes);
    *type = kind;
    *size = bytes;
    return status;
}

std::int32_t Win32Platform::RegSetValueExW(RegistryKey key, const char16_t* name, std::uint32_t type,
                                           const void* data, std::uint32_t size) {
    return SystemFunction(RegSetValueExWSlot, AdvApi, "RegSetValueExW")(Hkey(key), W(name), 0, type,
                                                                        static_cast<const BYTE*>(data), size);
}

std::int32_t Win32Platform::RegDeleteValueW(RegistryKey key, const char16_t* name) {
    return SystemFunction(RegDeleteValueWSlot, AdvApi, "RegDeleteValueW")(Hkey(key), W(name));
}

std::int32_t Win32Platform::RegCloseKey(RegistryKey key) {
    return SystemFunction(RegCloseKeySlot, AdvApi, "RegCloseKey")(Hkey(key));
}

}  // namespace tessel
