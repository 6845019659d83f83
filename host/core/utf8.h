#pragma once

#include <climits>
#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>

namespace host {

// UTF-16 to UTF-8 that rejects ill-formed input: null, empty or not valid UTF-16 gives an empty text.
std::string toUtf8Strict(const char16_t* data, std::size_t size);
inline std::string toUtf8Strict(std::u16string_view text)
{
    return toUtf8Strict(text.data(), text.size());
}

// UTF-16 to UTF-8 for channel texts: every lone surrogate becomes U+FFFD.
std::string toUtf8Lenient(std::u16string_view text);

#if WCHAR_MAX <= 0xFFFF
// Where wchar_t is a UTF-16 unit (Windows).
inline std::u16string_view asUtf16(std::wstring_view text)
{
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}
inline std::string toUtf8Strict(const wchar_t* data, std::size_t size)
{
    return toUtf8Strict(reinterpret_cast<const char16_t*>(data), size);
}
inline std::string toUtf8Lenient(std::wstring_view text)
{
    return toUtf8Lenient(asUtf16(text));
}
#endif

} // namespace host
