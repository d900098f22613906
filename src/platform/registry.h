#pragma once
// The user's part of the registry: the value by which Windows starts a
// program at each sign-in, and the one by which Task Manager turns that off.
#include <cstdint>

#include "platform/base.h"

namespace tessel {

using RegistryKey = std::uintptr_t;

// HKEY_CURRENT_USER: a 32-bit value that the platform widens with its sign.
constexpr RegistryKey HKEY_CURRENT_USER =
    static_cast<RegistryKey>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000001)));
constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::int32_t ERROR_SUCCESS = 0;
constexpr std::int32_t ERROR_FILE_NOT_FOUND = 2;

class RegistryRole {
public:
    /// Each answers ERROR_SUCCESS or the platform's error code.
    virtual std::int32_t RegOpenKeyExW(RegistryKey key, const char16_t* subKey, std::uint32_t access,
                                       RegistryKey* opened) = 0;
    /// Opens the key, making it and the keys above it where they are missing.
    virtual std::int32_t RegCreateKeyExW(RegistryKey key, const char16_t* subKey, std::uint32_t access,
                                         RegistryKey* opened) = 0;
    /// With `data` null, answers the size in bytes in `*size`; the data are
    /// stored as they were written, a string's terminating zero or not.
    virtual std::int32_t RegQueryValueExW(RegistryKey key, const char16_t* name, std::uint32_t* type, void* data,
                                          std::uint32_t* size) = 0;
    virtual std::int32_t RegSetValueExW(RegistryKey key, const char16_t* name, std::uint32_t type, const void* data,
                                        std::uint32_t size) = 0;
    virtual std::int32_t RegDeleteValueW(RegistryKey key, const char16_t* name) = 0;
    virtual std::int32_t RegCloseKey(RegistryKey key) = 0;

protected:
    ~RegistryRole() = default;
};

}  // namespace tessel
