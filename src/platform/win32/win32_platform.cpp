#include "platform/win32/win32_support.h"

#include <string>

#include "runtime/exception.h"
#include "runtime/string_table.h"
#include "runtime/text_format.h"

namespace tessel {

static_assert(sizeof(wchar_t) == sizeof(char16_t));
static_assert(sizeof(Rect) == sizeof(RECT));

namespace {

constexpr DWORD DelayLoadModuleNotFound = 0xC06D007E;
constexpr DWORD DelayLoadProcNotFound = 0xC06D007F;

[[noreturn]] void RaiseDelayLoadFailure(DWORD code) {
    Raise<EExternalException>(FormatText(LoadResString(SExternalException), {static_cast<unsigned>(code)}));
}

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
    wchar_t directory[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(directory, length) + L"\\" + fileName;
    // The library's own imports are looked for beside it, in the system
    // folder, on systems that cannot restrict the search for the process.
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

SystemLibrary AdvApi{L"advapi32.dll", nullptr};

FARPROC FindSystemFunction(SystemLibrary& library, const char* name) {
    if (library.Module == nullptr && !library.Tried) library.Module = LoadSystemLibrary(library.FileName);
    library.Tried = true;
    return library.Module == nullptr ? nullptr : ::GetProcAddress(library.Module, name);
}

FARPROC ResolveSystemFunction(SystemLibrary& library, const char* name) {
    const FARPROC function = FindSystemFunction(library, name);
    if (function == nullptr)
        RaiseDelayLoadFailure(library.Module == nullptr ? DelayLoadModuleNotFound : DelayLoadProcNotFound);
    return function;
}

void RestrictLibrarySearch() {
    // Absent before Windows 8 without its update, so looked up rather than
    // linked; kernel32 is loaded in every process.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    constexpr DWORD LoadLibrarySearchSystem32 = 0x800;
    const auto restrict = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (restrict != nullptr) restrict(LoadLibrarySearchSystem32);
}

}  // namespace tessel
