#pragma once
// What the sources of the real side share: the casts between the seam's
// opaque types and the platform's, and the resolver of the functions that
// are looked up in the system folder instead of linked. Included by the
// sources of platform/win32 only.
//
// The seam's headers come first: <windows.h> then turns the platform's
// constant names into macros of the same values, which is harmless here.
#include "platform/win32/win32_platform.h"

#include <windows.h>

namespace tessel {

inline const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* W(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline HWND Hwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }
inline HANDLE Handle(std::uintptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The desktop window manager is absent from older systems, and no library
// beyond those every process has is linked: Windows looks for a library that
// is not a known system one in the program's own folder first, and a
// program run from a downloads folder would load whatever was saved beside
// it. So each such function is resolved on its first call, from the system
// folder by full path, and never linked.
struct SystemLibrary {
    const wchar_t* FileName;
    HMODULE Module;
    bool Tried = false;  // a load was attempted, so a missing library is not looked for again
};

/// The function of that name in the library, loaded from the system folder
/// on first use; null when the library or the function is missing, for the
/// functions that have a fallback.
FARPROC FindSystemFunction(SystemLibrary& library, const char* name);

/// The function of that name in the library, loaded from the system folder
/// on first use; raises EExternalException with C06D007E when the library
/// cannot be loaded and C06D007F when it has no such function, as a
/// delay-loaded import would fail.
FARPROC ResolveSystemFunction(SystemLibrary& library, const char* name);

/// advapi32.dll, whose token and registry functions the system resolves.
extern SystemLibrary AdvApi;

template <class Function>
Function SystemFunction(Function& slot, SystemLibrary& library, const char* name) {
    if (slot == nullptr)
        slot = reinterpret_cast<Function>(reinterpret_cast<void*>(ResolveSystemFunction(library, name)));
    return slot;
}

/// The same for a function with a fallback: null where it is missing.
template <class Function>
Function OptionalSystemFunction(Function& slot, SystemLibrary& library, const char* name) {
    if (slot == nullptr) slot = reinterpret_cast<Function>(reinterpret_cast<void*>(FindSystemFunction(library, name)));
    return slot;
}

}  // namespace tessel
