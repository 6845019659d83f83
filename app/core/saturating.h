#pragma once

#include <QtGlobal>
#include <limits>

namespace ostrel {

// Sums and differences of integers read from stored or received data, which can hold anything up to the
// 64-bit limits: the result sticks at the limit instead of overflowing (undefined behaviour in C++).
namespace Saturating {

inline qint64 add(qint64 a, qint64 b)
{
    qint64 sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

inline qint64 sub(qint64 a, qint64 b)
{
    qint64 difference;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

inline qint64 mul(qint64 a, qint64 b)
{
    qint64 product;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    return (a < 0) == (b < 0) ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// A 64-bit value narrowed to int, stuck at int's limits.
inline int toInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace Saturating

} // namespace ostrel
