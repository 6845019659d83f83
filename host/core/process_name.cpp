#include "process_name.h"

namespace host {

namespace {

char16_t asciiLower(char16_t unit)
{
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

} // namespace

std::u16string processNameFromPath(std::u16string_view path)
{
    if (path.empty()) return {};
    const auto cut = path.find_last_of(u"\\/");
    std::u16string_view name = cut == std::u16string_view::npos ? path : path.substr(cut + 1);
    // Only ASCII letters can lower-case to 'e' or 'x', so an ASCII fold matches the C library's.
    constexpr std::u16string_view suffix = u".exe";
    if (name.size() > suffix.size()) {
        const auto tail = name.substr(name.size() - suffix.size());
        bool matches = true;
        for (std::size_t i = 0; i < suffix.size(); ++i) matches = matches && asciiLower(tail[i]) == suffix[i];
        if (matches) name.remove_suffix(suffix.size());
    }
    return std::u16string(name);
}

} // namespace host
