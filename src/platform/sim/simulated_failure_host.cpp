#include "platform/sim/simulated_support.h"

#include <optional>

#include "runtime/exception.h"

namespace tessel {

namespace {

// The language ids of the resource script's LANGUAGE statements.
constexpr std::uint16_t LANG_ENGLISH = 0x09;
constexpr std::uint16_t LANG_JAPANESE = 0x11;
constexpr std::uint16_t SUBLANG_DEFAULT = 0x01;
constexpr std::uint16_t SUBLANG_ENGLISH_US = 0x01;
constexpr std::uint16_t Language(std::uint16_t primary, std::uint16_t sub) {
    return static_cast<std::uint16_t>(sub << 10 | primary);
}
constexpr std::uint16_t Neutral = Language(0, 0);
constexpr std::uint16_t EnglishUs = Language(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// The string table of the executable, generated from the resource script.
struct TableEntry {
    unsigned Id;
    std::uint16_t Language;
    const char16_t* Text;
};
constexpr TableEntry StringTable[] = {
#include "string_table_data.inc"
};

}  // namespace

// ---- Failure path ------------------------------------------------------

std::size_t SimulatedDesktop::VirtualQuery(const void* address, MemoryBasicInformation* info) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    for (const Region& region : Regions) {
        if (a >= region.Base && a - region.Base < region.Size) {
            *info = {region.Base, region.AllocationBase, region.Size, region.State};
            return sizeof(*info);
        }
    }
    *info = {a & ~std::uintptr_t{0xFFFF}, 0, 0x10000, MEM_FREE};
    return sizeof(*info);
}

std::uint32_t SimulatedDesktop::GetModuleFileNameW(ModuleHandle module, char16_t* buffer, std::uint32_t size) {
    std::u16string path;
    if (module == 0) {
        path = ExecutablePath;
    } else {
        for (const Region& region : Regions)
            if (region.AllocationBase == module && !region.ModulePath.empty()) path = region.ModulePath;
    }
    if (path.empty() || size == 0) return 0;
    return static_cast<std::uint32_t>(CopyOut(path, buffer, static_cast<int>(size)));
}

// As the platform's loader finds an entry: it takes the block of sixteen
// that holds it in one language, the user's display language, else
// language-neutral, else US English, else any; an entry that block lacks is
// not found, even where another language has it.
int SimulatedDesktop::LoadStringW(unsigned id, char16_t* buffer, int size) {
    const auto inBlock = [id](const TableEntry& entry) { return entry.Id / 16 == id / 16; };
    std::optional<std::uint16_t> language;
    for (const std::uint16_t wanted : {DisplayLanguage, Neutral, EnglishUs})
        for (const TableEntry& entry : StringTable)
            if (!language && inBlock(entry) && entry.Language == wanted) language = wanted;
    for (const TableEntry& entry : StringTable)
        if (!language && inBlock(entry)) language = entry.Language;
    for (const TableEntry& entry : StringTable)
        if (entry.Id == id && entry.Language == language) return CopyOut(entry.Text, buffer, size);
    return CopyOut(u"", buffer, size);
}

int SimulatedDesktop::MessageBoxW(WindowHandle, const char16_t* text, const char16_t* caption,
                                  std::uint32_t style) {
    MessageBoxes.push_back({text, caption, style});
    if (OnMessageBox) OnMessageBox();
    return 1;  // IDOK
}

// ---- Failure path: the outermost frame, the filter and the exit ----------

void SimRaisePlatformException(const ExceptionRecord& record) { throw SimPlatformException{record}; }

std::int32_t SimulatedDesktop::UnhandledExceptionFilter(ExceptionPointers* failure) {
    FilteredFailures.push_back(failure->ExceptionRecord->ExceptionCode);
    return FilterAnswer;
}

void SimulatedDesktop::ExitProcess(std::uint32_t exitCode) {
    ExitCode = exitCode;
    throw SimProcessExit{exitCode};
}

bool SimulatedDesktop::RunUnderExceptionFrame(void (*body)(), FrameHandler handler) {
    try {
        body();
        return true;
    } catch (const SimPlatformException& raised) {
        ExceptionRecord record = raised.Record;
        ExceptionPointers failure{&record, nullptr};
        if (!handler(&failure)) throw;
        return false;
    } catch (const Exception&) {
        ExceptionRecord record{.ExceptionCode = CxxExceptionCode};
        ExceptionPointers failure{&record, nullptr};
        if (!handler(&failure)) throw;
        return false;
    }
}

}  // namespace tessel
