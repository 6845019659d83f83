#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <exception>
#include <type_traits>
#include <utility>

namespace ostrel {

// Named timing traces with per-label statistics. Slow operations (8 ms or more), user-flow round
// trips (labels ending in ".round_trip"), events and a top-ten summary every 25 records go to the
// developer log as single lines.
class PerfTrace {
public:
    // Entries are written in this order.
    using Fields = QList<QPair<QString, QVariant>>;

    static constexpr qint64 kSlowUs = 8'000;
    static constexpr int kSummaryEvery = 25;

    // Opens a trace; an open trace of the same label is dropped unrecorded.
    static void start(const QString& label);
    // Closes and records the trace of the label; does nothing when none is open.
    static void end(const QString& label);

    // Times `operation` (a callable returning a QCoro::Task); the time is recorded also when it fails,
    // and the failure goes on to the caller unchanged.
    template <typename F>
    static std::invoke_result_t<F&> timeAsync(QString label, F operation)
    {
        using Result = typename std::invoke_result_t<F&>::value_type;
        const qint64 startUs = nowUs();
        try {
            if constexpr (std::is_void_v<Result>) {
                co_await operation();
                record(label, nowUs() - startUs);
            } else {
                Result result = co_await operation();
                record(label, nowUs() - startUs);
                co_return result;
            }
        } catch (...) {
            record(label, nowUs() - startUs);
            throw;
        }
    }

    // Times a synchronous operation; recorded also when it throws, which then propagates.
    template <typename F>
    static std::invoke_result_t<F&> timeSync(const QString& label, F&& operation)
    {
        const Elapsed timer{label, nowUs()};
        return operation();
    }

    // "Event label=<label>[ key=value …]"
    static void event(const QString& label, const Fields& fields = {});

    // Monotonic microseconds used by every stopwatch; tests install their own source (nullptr restores).
    using MicrosSource = qint64 (*)();
    static void setMicrosSourceForTests(MicrosSource source);
    static qint64 nowUs();

    // Milliseconds with exactly one decimal, halves rounded away from zero: 7999 µs → "8.0".
    static QString formatMs(qint64 totalUs, qint64 count = 1);

private:
    struct Elapsed {
        const QString& label;
        qint64 startUs;
        ~Elapsed() { record(label, nowUs() - startUs); }
    };

    static void record(const QString& label, qint64 elapsedUs);
    static void logTraceSummary();
};

} // namespace ostrel
