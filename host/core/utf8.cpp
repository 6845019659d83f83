#include "utf8.h"

namespace host {

namespace {

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isHigh(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Converts; a lone surrogate is either replaced by U+FFFD or ends the conversion with false.
bool convert(const char16_t* data, std::size_t size, bool strict, std::string& out)
{
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t unit = data[i];
        if (isHigh(unit) && i + 1 < size && isLow(data[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(data[i + 1]) - 0xDC00));
            ++i;
        } else if (isHigh(unit) || isLow(unit)) {
            if (strict) return false;
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return true;
}

} // namespace

std::string toUtf8Strict(const char16_t* data, std::size_t size)
{
    std::string out;
    if (data == nullptr || size == 0) return out;
    if (!convert(data, size, true, out)) return {};
    return out;
}

std::string toUtf8Lenient(std::u16string_view text)
{
    std::string out;
    convert(text.data(), text.size(), false, out);
    return out;
}

} // namespace host
