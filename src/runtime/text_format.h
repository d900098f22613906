#pragma once
// Expands the placeholders of the system's texts: %s text, %d decimal,
// %p address as (at least) eight uppercase hex digits, %x uppercase hex
// without leading zeros, each also as %N:s (argument N, counted from 0),
// and %% for a percent sign. Beside it, the two alphabets every text of the
// system shares: the digits it writes numbers with and its one case fold.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tessel {

/// The digits of every base up to 16, uppercase, as the system writes numbers.
inline constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

/// Folds a to z onto A to Z; every other code unit is returned unchanged.
/// Masks, options and file names all compare under this fold, which is the
/// file system's for the names programs have, not a language's.
constexpr char16_t AsciiUpper(char16_t CodeUnit) {
    return CodeUnit >= u'a' && CodeUnit <= u'z' ? static_cast<char16_t>(CodeUnit - 32) : CodeUnit;
}

/// Paths, file names and registry names compare so: equal under AsciiUpper.
bool SameName(std::u16string_view a, std::u16string_view b);

struct FormatArg {
    FormatArg(std::u16string_view text) : Text(text), IsText(true) {}
    FormatArg(const char16_t* text) : Text(text), IsText(true) {}
    FormatArg(const std::u16string& text) : Text(text), IsText(true) {}
    FormatArg(std::int64_t number) : Number(number) {}
    FormatArg(int number) : Number(number) {}
    FormatArg(unsigned number) : Number(number) {}
    FormatArg(const void* address)
        : Number(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(address))) {}

    std::u16string_view Text;
    std::int64_t Number = 0;
    bool IsText = false;
};

/// A placeholder whose argument is missing or of the wrong kind, or that is
/// not one of the forms above, is copied to the result unchanged.
std::u16string FormatText(std::u16string_view pattern, std::initializer_list<FormatArg> args);

}  // namespace tessel
