#pragma once

#include <QList>
#include <QtGlobal>
#include <utility>

namespace ostrel {

// The games' one pseudo-random generator (SplitMix64). Games deal their content from a seed and a fixed
// order of draws, so the same seed deals the same game on every machine and build: nothing here comes
// from the standard library's distributions, whose results differ between implementations.
class SeededRandom {
public:
    explicit SeededRandom(qint64 seed) : m_state(static_cast<quint64>(seed)) {}

    // A uniform integer in [0, bound); bound must be positive. Unbiased: draws that would favour the
    // low values are drawn again.
    int nextInt(int bound);
    // A uniform real in [0, 1), from 53 bits.
    double nextDouble();
    // A fair coin.
    bool nextBool() { return nextInt(2) == 1; }

    // Fisher-Yates from the last element down, one draw per position.
    template <typename T>
    void shuffle(QList<T>& list)
    {
        for (qsizetype i = list.size() - 1; i > 0; --i) {
            const int j = nextInt(static_cast<int>(i + 1));
            std::swap(list[i], list[j]);
        }
    }

    quint64 next();

private:
    quint64 m_state;
};

} // namespace ostrel
