/*
 * Formats the usage resource string with the product version and writes it to the text output, or
 * shows it in a message box when no output is found.
 */
#include "main/usage.h"

#include "main/window_list.h"
#include "platform/platform.h"
#include "product_version.h"
#include "runtime/string_table.h"
#include "runtime/text_format.h"

namespace tessel {

namespace {

constexpr std::uint32_t UsageStyle = 0x40;  // MB_OK | MB_ICONINFORMATION

}  // namespace

std::u16string UsageText() { return FormatText(LoadResString(SUsage, 4096), {ProductVersion}); }

void ShowUsage() {
    const std::u16string usage = UsageText();
    TTextOutput output;
    // Owner 0: the message box belongs to no window.
    if (output.Found())
        output.WriteLine(usage);
    else
        Os().MessageBoxW(0, usage.c_str(), u"Tessel", UsageStyle);
}

}  // namespace tessel
