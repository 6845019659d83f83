#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
// Maps keep their entries in wire order; keys may be any value.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;
using ByteList = std::vector<uint8_t>;

using EncodableVariant
    = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, ByteList, EncodableList, EncodableMap>;

// One value of the standard method codec: null, bool, int32, int64, double, UTF-8 string, bytes, list, map.
class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(*this);
    }
    template <typename T>
    const T& as() const
    {
        return std::get<T>(*this);
    }
    template <typename T>
    const T* getIf() const
    {
        return std::get_if<T>(this);
    }

    // int32 or int64 as 64 bits; anything else gives `fallback`.
    int64_t asInt64(int64_t fallback = 0) const;
    // The value under a string key of a map, or null.
    const EncodableValue* find(const std::string& key) const;

    bool operator==(const EncodableValue& other) const
    {
        return static_cast<const EncodableVariant&>(*this) == static_cast<const EncodableVariant&>(other);
    }
};

} // namespace engine
