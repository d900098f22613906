#include "platform/sim/simulated_support.h"

namespace tessel {

FileHandle SimulatedDesktop::GetStdHandle(std::uint32_t which) {
    return which == STD_OUTPUT_HANDLE && StdOutputType != 0 ? StdOutputHandle : 0;
}

std::uint32_t SimulatedDesktop::GetFileType(FileHandle file) {
    if (file == StdOutputHandle) return StdOutputType;
    return file == ConsoleHandle ? FILE_TYPE_CHAR : 0;
}

bool SimulatedDesktop::WriteFile(FileHandle file, const void* bytes, std::uint32_t count, std::uint32_t* written) {
    *written = 0;
    if (file != StdOutputHandle || StdOutputType == 0 || StdOutputFails) {
        LastError = ErrorInvalidHandle;
        return false;
    }
    StdOutput.append(static_cast<const char*>(bytes), count);
    *written = count;
    return true;
}

bool SimulatedDesktop::GetConsoleMode(FileHandle handle, std::uint32_t* mode) {
    *mode = 0;
    if (handle == ConsoleHandle || (handle == StdOutputHandle && StdOutputType == FILE_TYPE_CHAR && StdOutputIsConsole)) {
        *mode = 3;  // ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT
        return true;
    }
    LastError = ErrorInvalidHandle;
    return false;
}

bool SimulatedDesktop::AttachConsole(std::uint32_t processId) {
    ++ConsoleAttaches;
    return processId == ATTACH_PARENT_PROCESS && ParentConsole;
}

bool SimulatedDesktop::WriteConsoleW(FileHandle console, const char16_t* text, std::uint32_t count,
                                     std::uint32_t* written) {
    *written = 0;
    if (console != ConsoleHandle) {
        LastError = ErrorInvalidHandle;
        return false;
    }
    ConsoleOutput.append(text, count);
    *written = count;
    return true;
}

}  // namespace tessel
