#include "platform/sim/simulated_support.h"

#include <algorithm>
#include <cstring>

#include "runtime/text_format.h"

namespace tessel {

namespace {

template <class Map>
auto FindByName(Map& map, std::u16string_view name) {
    return std::find_if(map.begin(), map.end(), [&](const auto& entry) { return SameName(entry.first, name); });
}

bool ReadOnly(const std::set<std::u16string>& keys, std::u16string_view path) {
    return std::any_of(keys.begin(), keys.end(), [&](const std::u16string& key) { return SameName(key, path); });
}

}  // namespace

SimulatedDesktop::SimRegistryValue SimulatedDesktop::RegistryText(std::u16string_view text, std::uint32_t type) {
    SimRegistryValue value{type, std::vector<std::uint8_t>((text.size() + 1) * sizeof(char16_t))};
    std::memcpy(value.Data.data(), text.data(), text.size() * sizeof(char16_t));
    return value;
}

const SimulatedDesktop::SimRegistryValue* SimulatedDesktop::RegistryValue(std::u16string_view path,
                                                                          std::u16string_view name) const {
    const auto key = FindByName(Registry, path);
    if (key == Registry.end()) return nullptr;
    const auto value = FindByName(key->second, name);
    return value == key->second.end() ? nullptr : &value->second;
}

std::map<std::u16string, SimulatedDesktop::SimRegistryValue>* SimulatedDesktop::KeyValues(RegistryKey key) {
    const auto open = RegistryKeys.find(key);
    if (open == RegistryKeys.end()) return nullptr;
    const auto found = FindByName(Registry, open->second);
    return found == Registry.end() ? nullptr : &found->second;
}

std::int32_t SimulatedDesktop::RegOpenKeyExW(RegistryKey key, const char16_t* subKey, std::uint32_t,
                                             RegistryKey* opened) {
    *opened = 0;
    if (key != HKEY_CURRENT_USER) return ErrorInvalidHandle;
    const auto found = FindByName(Registry, subKey);
    if (found == Registry.end()) return ErrorFileNotFound;
    *opened = NextRegistryKey += 4;
    RegistryKeys[*opened] = found->first;
    return ERROR_SUCCESS;
}

std::int32_t SimulatedDesktop::RegCreateKeyExW(RegistryKey key, const char16_t* subKey, std::uint32_t access,
                                               RegistryKey* opened) {
    *opened = 0;
    if (key != HKEY_CURRENT_USER) return ErrorInvalidHandle;
    if (FindByName(Registry, subKey) == Registry.end()) {
        if (ReadOnly(ReadOnlyKeys, subKey)) return ErrorAccessDenied;
        Registry[subKey];
    }
    return RegOpenKeyExW(key, subKey, access, opened);
}

std::int32_t SimulatedDesktop::RegQueryValueExW(RegistryKey key, const char16_t* name, std::uint32_t* type,
                                                void* data, std::uint32_t* size) {
    const auto* values = KeyValues(key);
    if (values == nullptr) return ErrorInvalidHandle;
    const auto found = FindByName(*values, name);
    if (found == values->end()) return ErrorFileNotFound;
    const SimRegistryValue& value = found->second;
    *type = value.Type;
    const std::uint32_t room = *size;
    *size = static_cast<std::uint32_t>(value.Data.size());
    if (data == nullptr) return ERROR_SUCCESS;
    if (room < value.Data.size()) return ErrorMoreData;
    std::copy(value.Data.begin(), value.Data.end(), static_cast<std::uint8_t*>(data));
    return ERROR_SUCCESS;
}

std::int32_t SimulatedDesktop::RegSetValueExW(RegistryKey key, const char16_t* name, std::uint32_t type,
                                              const void* data, std::uint32_t size) {
    auto* values = KeyValues(key);
    if (values == nullptr) return ErrorInvalidHandle;
    if (ReadOnly(ReadOnlyKeys, RegistryKeys[key])) return ErrorAccessDenied;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    SimRegistryValue value{type, std::vector<std::uint8_t>(bytes, bytes + size)};
    const auto found = FindByName(*values, name);
    if (found != values->end())
        found->second = std::move(value);
    else
        (*values)[name] = std::move(value);
    return ERROR_SUCCESS;
}

std::int32_t SimulatedDesktop::RegDeleteValueW(RegistryKey key, const char16_t* name) {
    auto* values = KeyValues(key);
    if (values == nullptr) return ErrorInvalidHandle;
    if (ReadOnly(ReadOnlyKeys, RegistryKeys[key])) return ErrorAccessDenied;
    const auto found = FindByName(*values, name);
    if (found == values->end()) return ErrorFileNotFound;
    values->erase(found);
    return ERROR_SUCCESS;
}

std::int32_t SimulatedDesktop::RegCloseKey(RegistryKey key) {
    return RegistryKeys.erase(key) != 0 ? ERROR_SUCCESS : ErrorInvalidHandle;
}

}  // namespace tessel
