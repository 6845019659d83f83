/*
 * Times labelled operations and writes the results to the developer log. start and end bracket a
 * trace through a map of open start times, and each finished duration goes through record. Labels
 * ending in ".round_trip" are logged alone and kept out of the statistics. Other labels accumulate
 * count, total, maximum and slow count; slow ones are logged at once, and every 25th record logs
 * the ten labels with the largest maximum. Times come from one process-wide elapsed timer unless a
 * test installs its own source.
 */
#include "core/perf_trace.h"

#include "core/app_log.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace ostrel {

namespace {

struct TraceStats {
    qint64 count = 0;
    qint64 slowCount = 0;
    qint64 totalUs = 0;
    qint64 maxUs = 0;
};

struct TraceState {
    QHash<QString, qint64> starts; // label → stopwatch start (µs)
    QHash<QString, TraceStats> stats;
    qint64 recorded = 0;
};

TraceState& state()
{
    static TraceState s;
    return s;
}

PerfTrace::MicrosSource g_microsSource = nullptr;

qint64 systemMicros()
{
    // The timer starts on first use, so its readings count from the first call.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Nanoseconds are truncated to whole microseconds.
    return timer.nsecsElapsed() / 1000;
}

const QString kDwellSuffix = QStringLiteral(".round_trip");

bool isUserDwellTrace(const QString& label)
{
    return label.endsWith(kDwellSuffix);
}

QString variantText(const QVariant& value)
{
    if (value.isNull()) return QStringLiteral("null");
    // Lists print recursively inside brackets, so a list of 1 and "x" prints "[1, x]".
    if (value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QStringList) {
        QStringList parts;
        for (const QVariant& item : value.toList()) parts << variantText(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return value.toString();
}

} // namespace

void PerfTrace::setMicrosSourceForTests(MicrosSource source)
{
    g_microsSource = source;
}

qint64 PerfTrace::nowUs()
{
    return g_microsSource ? g_microsSource() : systemMicros();
}

QString PerfTrace::formatMs(qint64 totalUs, qint64 count)
{
    // A zero or negative count gives "0.0" instead of dividing by zero.
    if (count <= 0) return QStringLiteral("0.0");
    // Tenths of a millisecond in integers, so ties round the same way everywhere.
    const bool negative = totalUs < 0;
    const qint64 magnitude = negative ? -totalUs : totalUs;
    // The expression rounds magnitude / (100 × count) to the nearest whole number, with halves
    // going up: 7999 µs gives (15998 + 100) / 200 = 80, printed as "8.0"; 50 µs gives 1 ("0.1")
    // and 49 µs gives 0.
    const qint64 tenths = (magnitude * 2 + count * 100) / (count * 200);
    return QStringLiteral("%1%2.%3")
        .arg(negative && tenths != 0 ? QStringLiteral("-") : QString())
        .arg(tenths / 10)
        .arg(tenths % 10);
}

void PerfTrace::start(const QString& label)
{
    state().starts.insert(label, nowUs());
}

void PerfTrace::end(const QString& label)
{
    auto& starts = state().starts;
    auto it = starts.find(label);
    if (it == starts.end()) return;
    const qint64 startUs = it.value();
    // The start is erased before recording, so a second end for the same label does nothing.
    starts.erase(it);
    record(label, nowUs() - startUs);
}

void PerfTrace::event(const QString& label, const Fields& fields)
{
    QString line = QStringLiteral("Event label=") + label;
    for (const auto& [key, value] : fields) line += QLatin1Char(' ') + key + QLatin1Char('=') + variantText(value);
    AppLog::developer(line);
}

void PerfTrace::record(const QString& label, qint64 elapsedUs)
{
    // Round-trip traces never touch the statistics or the record count, so they never trigger a
    // summary.
    if (isUserDwellTrace(label)) {
        AppLog::developer(QStringLiteral("UserFlow label=") + label + QStringLiteral(" elapsed=") + formatMs(elapsedUs)
            + QStringLiteral("ms"));
        return;
    }
    auto& s = state();
    const bool slow = elapsedUs >= kSlowUs;
    // operator[] creates zeroed statistics for a label seen for the first time.
    TraceStats& stats = s.stats[label];
    ++stats.count;
    stats.totalUs += elapsedUs;
    if (elapsedUs > stats.maxUs) stats.maxUs = elapsedUs;
    if (slow) ++stats.slowCount;
    ++s.recorded;
    if (slow)
        AppLog::developer(QStringLiteral("Trace label=") + label + QStringLiteral(" elapsed=") + formatMs(elapsedUs)
            + QStringLiteral("ms"));
    // The summary fires on the 25th, 50th and later multiples of the non-round-trip record count.
    if (s.recorded % kSummaryEvery == 0) logTraceSummary();
}

void PerfTrace::logTraceSummary()
{
    using Entry = std::pair<QString, TraceStats>;
    std::vector<Entry> entries;
    const auto& stats = state().stats;
    entries.reserve(stats.size());
    for (auto it = stats.cbegin(); it != stats.cend(); ++it) entries.emplace_back(it.key(), it.value());
    // With fewer than ten labels, every label is listed.
    const auto top = entries.begin() + std::min<std::ptrdiff_t>(10, std::ssize(entries));
    // Only the first ten are sorted by maximum, longest first; labels with equal maxima come out
    // in no set order.
    std::partial_sort(entries.begin(), top, entries.end(),
        [](const Entry& a, const Entry& b) { return a.second.maxUs > b.second.maxUs; });
    QStringList parts;
    for (auto it = entries.begin(); it != top; ++it) {
        const TraceStats& t = it->second;
        parts << it->first + QStringLiteral(":count=") + QString::number(t.count) + QStringLiteral(",slow=")
                + QString::number(t.slowCount) + QStringLiteral(",avg=") + formatMs(t.totalUs, t.count)
                + QStringLiteral("ms,max=") + formatMs(t.maxUs) + QStringLiteral("ms");
    }
    AppLog::developer(QStringLiteral("TraceTop ") + parts.join(QStringLiteral(" | ")));
}

} // namespace ostrel
