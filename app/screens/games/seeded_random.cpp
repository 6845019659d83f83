#include "screens/games/seeded_random.h"

namespace ostrel {

quint64 SeededRandom::next()
{
    m_state += 0x9E3779B97F4A7C15ULL;
    quint64 z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

int SeededRandom::nextInt(int bound)
{
    Q_ASSERT(bound > 0);
    const quint64 n = static_cast<quint64>(bound);
    // 2^64 mod n: draws below it would make the low results more likely.
    const quint64 threshold = (0 - n) % n;
    quint64 x = next();
    while (x < threshold) x = next();
    return static_cast<int>(x % n);
}

double SeededRandom::nextDouble()
{
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

} // namespace ostrel
