#pragma once

#include <QStringList>
#include <array>

namespace ostrel {

// The call stack at the point where one of the program's own errors was raised. Capturing keeps only
// return addresses (cheap, no allocation); names are looked up when the stack is written out.
class StackTrace {
public:
    // The caller's stack, without the innermost `skip` frames above the caller.
    static StackTrace capture(int skip = 0);

    bool isEmpty() const { return m_count == 0; }
    int size() const { return m_count; }
    // One line a frame, innermost first: "#0 <function> + 0x<offset> (<module>)", or
    // "#0 <module> + 0x<offset>" where the module names no symbol for the address.
    QStringList frames() const;

private:
    static constexpr int kMaxFrames = 48;
    std::array<void*, kMaxFrames> m_addresses{};
    int m_count = 0;
};

} // namespace ostrel
