#include "platform/win32/win32_support.h"

#include <cstddef>

namespace tessel {

static_assert(sizeof(ExceptionRecord) == sizeof(EXCEPTION_RECORD) &&
              offsetof(ExceptionRecord, ExceptionAddress) == offsetof(EXCEPTION_RECORD, ExceptionAddress) &&
              offsetof(ExceptionRecord, ExceptionInformation) == offsetof(EXCEPTION_RECORD, ExceptionInformation));
static_assert(sizeof(ExceptionPointers) == sizeof(EXCEPTION_POINTERS));

// ---- Failure path ------------------------------------------------------

std::size_t Win32Platform::VirtualQuery(const void* address, MemoryBasicInformation* info) {
    MEMORY_BASIC_INFORMATION region{};
    const SIZE_T size = ::VirtualQuery(address, &region, sizeof(region));
    info->BaseAddress = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
    info->AllocationBase = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    info->RegionSize = region.RegionSize;
    info->State = region.State;
    return size;
}

std::uint32_t Win32Platform::GetModuleFileNameW(ModuleHandle module, char16_t* buffer, std::uint32_t size) {
    return ::GetModuleFileNameW(reinterpret_cast<HMODULE>(module), W(buffer), size);
}

int Win32Platform::LoadStringW(unsigned id, char16_t* buffer, int size) {
    return ::LoadStringW(::GetModuleHandleW(nullptr), id, W(buffer), size);
}

int Win32Platform::MessageBoxW(WindowHandle owner, const char16_t* text, const char16_t* caption,
                               std::uint32_t style) {
    return ::MessageBoxW(Hwnd(owner), W(text), W(caption), style);
}

std::int32_t Win32Platform::UnhandledExceptionFilter(ExceptionPointers* failure) {
    return ::UnhandledExceptionFilter(reinterpret_cast<EXCEPTION_POINTERS*>(failure));
}

void Win32Platform::ExitProcess(std::uint32_t exitCode) { ::ExitProcess(exitCode); }

// ---- The outermost frame -----------------------------------------------
//
// Its handler is one of the platform's frame-based exception handlers, so
// the dispatch offers it every failure that no inner frame handles while the
// stack is still whole: a debugger that the filter hands the failure to sees
// it where it happened.

namespace {

FrameHandler OutermostHandler = nullptr;

bool IsUnwinding(const EXCEPTION_RECORD* record) {
    return (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0;
}

bool Offer(EXCEPTION_RECORD* record, CONTEXT* context) {
    EXCEPTION_POINTERS pointers{record, context};
    return OutermostHandler(reinterpret_cast<ExceptionPointers*>(&pointers));
}

}  // namespace

#if defined(__x86_64__)

// A 64-bit build dispatches C++ exceptions as platform exceptions, and the
// C++ cleanups of the frames between a failure and this one run only while
// a C++ exception unwinds them. So a taken failure is unwound by a C++
// exception of this frame's own, thrown from the handler: the dispatch
// unwinds through its own frames to the failure and on through every
// cleanup to the catch in RunUnderExceptionFrame.
namespace {

struct OutermostFrameUnwind {};
bool FrameUnwinding = false;

}  // namespace

extern "C" EXCEPTION_DISPOSITION TesselOutermostFrameHandler(EXCEPTION_RECORD* record, void*, CONTEXT* context,
                                                             void*) {
    if (IsUnwinding(record)) return ExceptionContinueSearch;
    // The frame's own unwinding exception passing on its way out.
    if (FrameUnwinding && record->ExceptionCode == CxxExceptionCode) return ExceptionContinueSearch;
    if (!Offer(record, context)) return ExceptionContinueSearch;
    FrameUnwinding = true;
    throw OutermostFrameUnwind{};
}

// The frame itself: a function whose unwind information names the handler
// above for the dispatch. It calls the body it is given in rcx.
extern "C" void TesselOutermostFrame(void (*body)());
asm(R"(
    .text
    .globl TesselOutermostFrame
    .def TesselOutermostFrame; .scl 2; .type 32; .endef
    .seh_proc TesselOutermostFrame
TesselOutermostFrame:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler TesselOutermostFrameHandler, @except
    callq *%rcx
    nop
    addq $40, %rsp
    ret
    .seh_endproc
)");

bool Win32Platform::RunUnderExceptionFrame(void (*body)(), FrameHandler handler) {
    OutermostHandler = handler;
    try {
        TesselOutermostFrame(body);
        return true;
    } catch (const OutermostFrameUnwind&) {
        return false;
    }
}

#elif defined(__i386__)

// A 32-bit build's C++ exceptions never pass through the platform's
// dispatch; they unwind to the catch below, their cleanups run on the way,
// and nothing is offered. Processor and platform faults do reach the frame's
// handler, but this build's C++ runtime never sees them, so a taken fault
// in the program's own code is turned into a C++ exception where it
// happened: the thread resumes at the faulting instruction in a thunk that
// throws, as if that instruction had called it, and every cleanup between
// there and here runs. A fault elsewhere (inside a platform library, whose
// frames C++ cannot unwind) unwinds the platform's frames instead and
// resumes here without those cleanups.
namespace {

struct OutermostFrameUnwind {};

// Where the frame resumes after a fault outside the program, as
// __builtin_setjmp keeps it.
void* ResumeAfterFault[5];

}  // namespace

extern "C" [[noreturn, gnu::used]] void TesselThrowFrameUnwind() { throw OutermostFrameUnwind{}; }

// Entered in place of the faulting instruction with its address plus one in
// ecx: pushed as the return address, it makes the unwinder look up that
// instruction's frame. ecx is free: no landing pad relies on a scratch
// register.
extern "C" void TesselThrowAtFault();
asm(R"(
    .text
    .globl _TesselThrowAtFault
_TesselThrowAtFault:
    pushl %ecx
    jmp _TesselThrowFrameUnwind
)");

namespace {

bool InThisProgram(const void* address) {
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                static_cast<LPCWSTR>(address), &module) &&
           module == ::GetModuleHandleW(nullptr);
}

EXCEPTION_DISPOSITION NTAPI OutermostFrameHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context, void*) {
    if (IsUnwinding(record)) return ExceptionContinueSearch;
    if (!Offer(record, context)) return ExceptionContinueSearch;
    if ((record->ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0 && InThisProgram(record->ExceptionAddress)) {
        context->Ecx = context->Eip + 1;
        context->Eip = reinterpret_cast<DWORD>(&TesselThrowAtFault);
        return ExceptionContinueExecution;
    }
    ::RtlUnwind(frame, nullptr, record, nullptr);
    __builtin_longjmp(ResumeAfterFault, 1);
}

// The head of the thread's list of frame handlers, at fs:[0].
EXCEPTION_REGISTRATION_RECORD* FirstFrame() {
    EXCEPTION_REGISTRATION_RECORD* frame;
    asm volatile("movl %%fs:0, %0" : "=r"(frame));
    return frame;
}

void SetFirstFrame(EXCEPTION_REGISTRATION_RECORD* frame) { asm volatile("movl %0, %%fs:0" : : "r"(frame) : "memory"); }

}  // namespace

bool Win32Platform::RunUnderExceptionFrame(void (*body)(), FrameHandler handler) {
    OutermostHandler = handler;
    EXCEPTION_REGISTRATION_RECORD frame{FirstFrame(), &OutermostFrameHandler};
    SetFirstFrame(&frame);
    volatile bool completed = false;
    if (__builtin_setjmp(ResumeAfterFault) == 0) {
        try {
            body();
            completed = true;
        } catch (...) {
        }
    }
    SetFirstFrame(frame.Next);
    return completed;
}

#else
#error "The outermost frame is built for x86 and x86-64 Windows only."
#endif

}  // namespace tessel
