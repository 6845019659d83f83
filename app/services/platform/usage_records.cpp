/*
 * Builds, clips, filters and aggregates foreground-usage session records held as snake_case JSON
 * objects. normalizeForegroundApp turns a foreground sample into a record, and an open session
 * lives as ActiveSession, which has a checkpoint form. Closed sessions form a stored list that
 * prepareStoredList trims and sorts and parseStoredList reads back. Range queries clip each
 * session with clipUsageSession, drop excluded applications, and sum seconds and input counters
 * into summaries, top-application lists and per-day rows. Application ids are kProcessIdPrefix
 * plus a short hash of the lower-cased path or the lower-cased process name, and matching code
 * tries both forms.
 */
#include "services/platform/usage_records.h"

#include "core/clock.h"
#include "core/json_read.h"
#include "core/saturating.h"
#include "services/platform/windows_shell_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace ostrel::UsageRecords {

namespace {

const QString kPackageName = QStringLiteral("package_name");
const QString kAppName = QStringLiteral("app_name");
const QString kProcessId = QStringLiteral("process_id");
const QString kProcessName = QStringLiteral("process_name");
const QString kExecutablePath = QStringLiteral("executable_path");
const QString kStartedAt = QStringLiteral("started_at_ms");
const QString kEndedAt = QStringLiteral("ended_at_ms");
const QString kDuration = QStringLiteral("duration_seconds");
const QString kSource = QStringLiteral("source");

// The four input counters that are copied, summed and scaled together; usageTopApps indexes them
// by position 0..3, so their order matters there.
const QStringList& counterKeys()
{
    static const QStringList keys{QStringLiteral("keyboard_press_count"), QStringLiteral("mouse_click_count"),
        QStringLiteral("mouse_move_count"), QStringLiteral("mouse_distance_px")};
    return keys;
}

QString textOf(const QJsonObject& object, const QString& key)
{
    return JsonRead::textForm(object.value(key));
}

// Example: "C:/Tools/app.exe" gives "app.exe"; text with no separator is returned whole.
QString lastPathPart(const QString& path)
{
    QString normalised = path;
    normalised.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const int cut = normalised.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? normalised : normalised.mid(cut + 1);
}

// Paths compare case-insensitively and with either slash: " C:/X/App.EXE" becomes "c:\x\app.exe".
QString comparablePath(const QString& path)
{
    QString normalised = path.trimmed().toLower();
    normalised.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return normalised;
}

QJsonObject countersOf(const QJsonObject& object)
{
    QJsonObject counters;
    // Every returned object holds all four counter keys, whatever the input carried.
    for (const QString& key : counterKeys()) counters.insert(key, JsonRead::statsInt(object.value(key)));
    return counters;
}

} // namespace

QJsonObject emptyInputCounters()
{
    QJsonObject counters;
    for (const QString& key : counterKeys()) counters.insert(key, 0);
    return counters;
}

bool isIgnoredWindowsUsageProcess(
    const QString& path, const QString& processName, const QString& appName, const QString& packageName)
{
    static const QSet<QString> lockNames{QStringLiteral("lockapp"), QStringLiteral("lockapp.exe"),
        QStringLiteral("microsoft.lockapp"), QStringLiteral("windows lock app"), QStringLiteral("windows lock screen")};
    // Any of the four names, once trimmed and lower-cased, matching a lock-screen name marks the
    // process ignored.
    for (const QString& candidate : {processName, appName, packageName, lastPathPart(path.trimmed())}) {
        if (lockNames.contains(candidate.trimmed().toLower())) return true;
    }
    return comparablePath(path).endsWith(QStringLiteral("\\lockapp.exe"));
}

QString displayNameForProcess(const QString& processName, const QString& path)
{
    QString name = processName.trimmed();
    if (name.isEmpty()) {
        name = lastPathPart(path.trimmed());
        // Example: no process name and path "C:\bin\my_tool-x.exe" give "my_tool-x", which becomes
        // "My Tool X" below.
        if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) name.chop(4);
        name = name.trimmed();
    }
    // Without a name or a path, the record still gets a readable label.
    if (name.isEmpty()) return QStringLiteral("Windows app");
    static const QRegularExpression separators(QStringLiteral("[_-]+"));
    name.replace(separators, QStringLiteral(" "));
    QStringList words = name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Only the first letter of each word is raised; the rest keep their case, so "vlc" becomes
    // "Vlc".
    for (QString& word : words) word[0] = word[0].toUpper();
    return words.join(QLatin1Char(' '));
}

QString processAppId(const QString& processName, const QString& path)
{
    const QString trimmedPath = path.trimmed();
    // A path wins over the name, so same-named programs in different folders get different ids;
    // lower-casing first makes case variants of one path hash alike.
    if (!trimmedPath.isEmpty()) return kProcessIdPrefix + WindowsShellText::shortHash(trimmedPath.toLower());
    return kProcessIdPrefix + processName.trimmed().toLower();
}

bool isCurrentProcess(const QString& processName, const QString& path, const QString& ownExecutablePath)
{
    const QString own = comparablePath(ownExecutablePath);
    // The program itself is never recorded: it matches by full path when its own path is known,
    // and by one of two fixed process names in any case.
    if (!own.isEmpty() && comparablePath(path) == own) return true;
    const QString name = processName.trimmed().toLower();
    return name == QLatin1String("ostrel") || name == QLatin1String("ostrel.exe");
}

std::optional<QJsonObject> normalizeForegroundApp(
    const std::optional<QJsonObject>& reply, const QString& ownExecutablePath)
{
    if (!reply) return std::nullopt;
    const QString processName = textOf(*reply, kProcessName).trimmed();
    const QString path = textOf(*reply, kExecutablePath).trimmed();
    // A reply with neither a name nor a path cannot be given an id, so it is dropped.
    if (processName.isEmpty() && path.isEmpty()) return std::nullopt;
    if (isCurrentProcess(processName, path, ownExecutablePath)) return std::nullopt;
    if (isIgnoredWindowsUsageProcess(path, processName)) return std::nullopt;

    QJsonObject record;
    record.insert(kPackageName, processAppId(processName, path));
    record.insert(kAppName, displayNameForProcess(processName, path));
    const qint64 processId = JsonRead::statsInt(reply->value(kProcessId));
    // Optional fields are written only when present and trimmed, the form clipsToItself accepts.
    if (processId > 0) record.insert(kProcessId, processId);
    if (!processName.isEmpty()) record.insert(kProcessName, processName);
    if (!path.isEmpty()) record.insert(kExecutablePath, path);
    return record;
}

QJsonObject inputCountersForProcess(const std::optional<QJsonObject>& input, qint64 processId)
{
    // Any missing layer, or a process id of 0 or below, gives all-zero counters rather than
    // nothing.
    if (!input || processId <= 0) return emptyInputCounters();
    const QJsonValue byProcess = input->value(QStringLiteral("input_by_process"));
    if (!byProcess.isObject()) return emptyInputCounters();
    // The per-process map is keyed by the process id written as decimal text.
    const QJsonValue entry = byProcess.toObject().value(QString::number(processId));
    if (!entry.isObject()) return emptyInputCounters();
    return countersOf(entry.toObject());
}

qint64 inputCounterDelta(const QJsonObject& start, const QJsonObject& latest, const QString& key)
{
    const qint64 s = JsonRead::statsInt(start.value(key));
    const qint64 l = JsonRead::statsInt(latest.value(key));
    // Example: start 100 and latest 350 give 250; start 500 and latest 120 take all 120; a latest
    // of 0 gives 0 whatever the start.
    if (l < 1) return 0;
    if (l < s) return l; // the host's counters started again
    return Saturating::sub(l, s);
}

qint64 scaledUsageMetric(const QJsonValue& value, qint64 clippedMs, qint64 unclippedMs)
{
    const qint64 v = JsonRead::statsInt(value);
    if (v < 1 || clippedMs < 1 || unclippedMs < 1) return 0;
    // Counters are scaled by the share of the session kept: 600 clicks over a 60-minute session
    // clipped to 15 minutes give round(600 × 15 / 60) = 150.
    if (clippedMs < unclippedMs) return std::llround(double(v) * double(clippedMs) / double(unclippedMs));
    return v;
}

namespace {

bool isWholeNumber(const QJsonValue& value)
{
    return value.isDouble() && value.toDouble() == std::floor(value.toDouble());
}

bool isTrimmedText(const QJsonValue& value)
{
    if (!value.isString()) return false;
    const QString text = value.toString();
    // Non-empty and without leading or trailing whitespace, the form trimmed() leaves.
    return !text.isEmpty() && !text.front().isSpace() && !text.back().isSpace();
}

// Whether clipping `session` to a range that holds all of it would build the same record, so that it can
// be handed out as it is: building a record per stored session and query dominated the statistics' live
// refresh. Stored sessions are written in this form.
bool clipsToItself(const QJsonObject& session, qint64 s, qint64 e)
{
    // Counts the keys every final-form record must carry; the optional process fields continue
    // past the count, and any unknown key disqualifies the record.
    int required = 0;
    for (auto it = session.constBegin(); it != session.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == kPackageName) {
            if (!isTrimmedText(value)) return false;
        } else if (key == kAppName || key == kSource) {
            if (!value.isString()) return false;
        } else if (key == kStartedAt || key == kEndedAt) {
            if (!isWholeNumber(value)) return false;
        } else if (key == kDuration) {
            // The duration must equal the whole seconds of end minus start, for example 90,500 ms
            // stored as 90.
            if (!isWholeNumber(value) || JsonRead::statsInt(value) != Saturating::sub(e, s) / 1000) return false;
        } else if (counterKeys().contains(key)) {
            if (!isWholeNumber(value) || value.toDouble() < 0) return false;
        } else if (key == kProcessId) {
            if (!isWholeNumber(value) || value.toDouble() < 1) return false;
            continue;
        } else if (key == kProcessName || key == kExecutablePath) {
            if (!isTrimmedText(value)) return false;
            continue;
        } else {
            return false;
        }
        ++required;
    }
    // Six for package name, app name, source, start, end and duration, plus the four counters,
    // gives 10, so a record missing any of them is rebuilt.
    return required == 6 + counterKeys().size();
}

} // namespace

std::optional<QJsonObject> clipUsageSession(const QJsonObject& session, qint64 endMs, qint64 startMs)
{
    const QString id = textOf(session, kPackageName).trimmed();
    const qint64 s = JsonRead::statsInt(session.value(kStartedAt));
    const qint64 e = JsonRead::statsInt(session.value(kEndedAt));
    // An empty id or a span that is not positive makes the session unusable in any range.
    if (id.isEmpty() || s >= e) return std::nullopt;
    // Fast path: a session lying inside the range and already in final form is returned as it is,
    // with no rebuild.
    if (startMs <= s && e <= endMs && clipsToItself(session, s, e)) return session;
    // Taking max(startMs, endMs) as the upper bound keeps the clamp bounds ordered; an inverted
    // range collapses both ends to startMs, and the check below drops the session. Example:
    // 8:00–10:00 clipped to a range from 9:00 gives 9:00–10:00.
    const qint64 clippedStart = std::clamp(s, startMs, std::max(startMs, endMs));
    const qint64 clippedEnd = std::clamp(e, startMs, std::max(startMs, endMs));
    if (clippedStart >= clippedEnd) return std::nullopt;

    QJsonObject record;
    record.insert(kPackageName, id);
    // A record without app_name takes its id as the name; a present one is copied even when it is
    // empty.
    record.insert(kAppName, session.contains(kAppName) ? textOf(session, kAppName) : id);
    const qint64 processId = JsonRead::statsInt(session.value(kProcessId));
    if (processId > 0) record.insert(kProcessId, processId);
    const QString processName = textOf(session, kProcessName).trimmed();
    if (!processName.isEmpty()) record.insert(kProcessName, processName);
    const QString path = textOf(session, kExecutablePath).trimmed();
    if (!path.isEmpty()) record.insert(kExecutablePath, path);
    record.insert(kStartedAt, clippedStart);
    record.insert(kEndedAt, clippedEnd);
    const qint64 clippedMs = Saturating::sub(clippedEnd, clippedStart);
    // The duration truncates to whole seconds: 1,999 ms of overlap gives 1.
    record.insert(kDuration, clippedMs / 1000);
    for (const QString& key : counterKeys())
        record.insert(key, scaledUsageMetric(session.value(key), clippedMs, Saturating::sub(e, s)));
    // Rebuilt records always carry a source, "windows_foreground" when the session had none.
    record.insert(kSource, session.contains(kSource) ? textOf(session, kSource) : QStringLiteral("windows_foreground"));
    return record;
}

ActiveSession ActiveSession::copyWith(const QJsonObject& latest, std::optional<qint64> lastSeen) const
{
    ActiveSession copy = *this;
    copy.latestInput = latest;
    // The latest input is always replaced, while the last-seen time moves only when one is given.
    if (lastSeen) copy.lastSeenAtMs = *lastSeen;
    return copy;
}

std::optional<QJsonObject> ActiveSession::toSession(qint64 closeAtMs, const QJsonObject& latest) const
{
    // The close time never falls before the last time the session was seen, so a late close
    // extends the session and an early one does not cut it short.
    const qint64 end = std::max(lastSeenAtMs, closeAtMs);
    // A session that never got past its start yields no record.
    if (end <= startedAtMs) return std::nullopt;
    QJsonObject record;
    record.insert(kPackageName, packageName);
    record.insert(kAppName, appName);
    if (processId > 0) record.insert(kProcessId, processId);
    if (!processName.trimmed().isEmpty()) record.insert(kProcessName, processName.trimmed());
    if (!executablePath.trimmed().isEmpty()) record.insert(kExecutablePath, executablePath.trimmed());
    record.insert(kStartedAt, startedAtMs);
    record.insert(kEndedAt, end);
    record.insert(kDuration, Saturating::sub(end, startedAtMs) / 1000);
    // The counters are deltas between the input counts taken at the start and the latest counts
    // passed in.
    for (const QString& key : counterKeys()) record.insert(key, inputCounterDelta(startInput, latest, key));
    record.insert(kSource, source);
    return record;
}

QJsonObject ActiveSession::toCheckpoint() const
{
    // Keeps the raw start and latest input and last_seen_at_ms, so that fromCheckpoint can rebuild
    // the same session.
    return QJsonObject{{kPackageName, packageName}, {kAppName, appName}, {kProcessId, processId},
        {kProcessName, processName}, {kExecutablePath, executablePath}, {kStartedAt, startedAtMs},
        {QStringLiteral("last_seen_at_ms"), lastSeenAtMs}, {QStringLiteral("start_input"), startInput},
        {QStringLiteral("latest_input"), latestInput}, {kSource, source}};
}

std::optional<ActiveSession> ActiveSession::fromCheckpoint(const QJsonObject& json)
{
    ActiveSession session;
    session.packageName = textOf(json, kPackageName).trimmed();
    if (session.packageName.isEmpty()) return std::nullopt;
    session.appName = textOf(json, kAppName);
    session.processId = JsonRead::statsInt(json.value(kProcessId));
    session.processName = textOf(json, kProcessName);
    session.executablePath = textOf(json, kExecutablePath);
    session.startedAtMs = JsonRead::statsInt(json.value(kStartedAt));
    session.lastSeenAtMs = JsonRead::statsInt(json.value(QStringLiteral("last_seen_at_ms")));
    // A non-object input section reads as an empty object, so both counter sets still hold all
    // four keys.
    session.startInput = countersOf(json.value(QStringLiteral("start_input")).toObject());
    session.latestInput = countersOf(json.value(QStringLiteral("latest_input")).toObject());
    session.source = textOf(json, kSource);
    if (session.source.isEmpty()) session.source = QStringLiteral("windows_foreground");
    // A checkpoint without a positive start, or last seen no later than its start, is rejected, as
    // toSession refuses empty spans.
    if (session.startedAtMs < 1 || session.lastSeenAtMs <= session.startedAtMs) return std::nullopt;
    return session;
}

QSet<QString> excludedIdSet(const QStringList& ids)
{
    QSet<QString> set;
    for (const QString& id : ids) {
        const QString trimmed = id.trimmed();
        // Only trimmed, non-empty ids are kept; duplicates collapse.
        if (!trimmed.isEmpty()) set.insert(trimmed);
    }
    return set;
}

bool isExcludedUsageSession(const QJsonObject& session, const QSet<QString>& excluded)
{
    const QString id = textOf(session, kPackageName).trimmed();
    const QString path = textOf(session, kExecutablePath).trimmed();
    const QString processName = textOf(session, kProcessName).trimmed();
    // Lock-screen processes are dropped even when no exclusions are set.
    if (isIgnoredWindowsUsageProcess(path, processName, textOf(session, kAppName), id)) return true;
    if (excluded.isEmpty()) return false;
    if (excluded.contains(id)) return true;
    // An exclusion saved under any id form matches: the record's own id, the path-hash form or the
    // name form, so a session recorded under one form still matches an exclusion saved under
    // another.
    if (!path.isEmpty() && excluded.contains(kProcessIdPrefix + WindowsShellText::shortHash(path.toLower())))
        return true;
    return !processName.isEmpty() && excluded.contains(kProcessIdPrefix + processName.toLower());
}

QList<QJsonObject> filterExcluded(const QList<QJsonObject>& sessions, const QSet<QString>& excluded)
{
    QList<QJsonObject> kept;
    kept.reserve(sessions.size());
    // Each application's exclusion is decided once per call: sessions of one application repeat it.
    QHash<QString, bool> excludedById;
    for (const QJsonObject& session : sessions) {
        // The cache key joins, with newlines, all four fields that isExcludedUsageSession reads,
        // so sessions differing in any of them are decided separately.
        const QString key = textOf(session, kPackageName) + QLatin1Char('\n') + textOf(session, kExecutablePath)
            + QLatin1Char('\n') + textOf(session, kProcessName) + QLatin1Char('\n') + textOf(session, kAppName);
        auto it = excludedById.constFind(key);
        if (it == excludedById.constEnd()) it = excludedById.insert(key, isExcludedUsageSession(session, excluded));
        if (!*it) kept.append(session);
    }
    return kept;
}

QList<QJsonObject> prepareStoredList(const QList<QJsonObject>& sessions, qint64 nowMs)
{
    // Sessions reaching outside the window from now - kStoredWindowMs to now are rebuilt by
    // clipUsageSession, which drops them when nothing is left.
    const qint64 windowStart = nowMs - kStoredWindowMs;
    QList<QJsonObject> kept;
    kept.reserve(sessions.size());
    for (const QJsonObject& session : sessions) {
        const qint64 s = JsonRead::statsInt(session.value(kStartedAt));
        const qint64 e = JsonRead::statsInt(session.value(kEndedAt));
        // Records written by this program are already in their final form; only those crossing the
        // window's edges are rebuilt.
        if (s >= windowStart && e <= nowMs && s < e && session.value(kPackageName).isString()) {
            // Sessions shorter than kMinStoredSeconds are dropped in both branches.
            if (JsonRead::statsInt(session.value(kDuration)) >= kMinStoredSeconds) kept.append(session);
            continue;
        }
        const auto clipped = clipUsageSession(session, nowMs, windowStart);
        if (clipped && JsonRead::statsInt(clipped->value(kDuration)) >= kMinStoredSeconds) kept.append(*clipped);
    }
    // Start times read once, not in every comparison.
    QList<std::pair<qint64, qsizetype>> order;
    order.reserve(kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) order.append({JsonRead::statsInt(kept[i].value(kStartedAt)), i});
    // Newest first; stable_sort keeps equal start times in their earlier order, and only the first
    // kMaxStoredSessions survive.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<QJsonObject> sorted;
    sorted.reserve(std::min<qsizetype>(order.size(), kMaxStoredSessions));
    for (qsizetype i = 0; i < order.size() && i < kMaxStoredSessions; ++i) sorted.append(kept[order[i].second]);
    return sorted;
}

QList<QJsonObject> parseStoredList(const QString& text)
{
    QList<QJsonObject> sessions;
    // Blank, unparseable or non-array text gives an empty list; non-object items are skipped.
    if (text.trimmed().isEmpty()) return sessions;
    const auto array = JsonRead::parseArray(text);
    if (!array) return sessions;
    sessions.reserve(array->size());
    for (const QJsonValue& item : *array) {
        if (item.isObject()) sessions.append(item.toObject());
    }
    return sessions;
}

QList<QJsonObject> sessionsInRange(
    const QList<QJsonObject>& stored, const std::optional<ActiveSession>& open, qint64 endMs, qint64 startMs)
{
    QList<QJsonObject> result;
    auto take = [&](const QJsonObject& session) {
        const auto clipped = clipUsageSession(session, endMs, startMs);
        if (clipped && JsonRead::statsInt(clipped->value(kDuration)) >= kMinStoredSeconds) result.append(*clipped);
    };
    for (const QJsonObject& session : stored) {
        // Cheap overlap test first: most stored sessions lie outside a one-day range.
        const qint64 s = JsonRead::statsInt(session.value(kStartedAt));
        const qint64 e = JsonRead::statsInt(session.value(kEndedAt));
        // A session that only touches the range at an edge, such as one ending exactly at its
        // start, is skipped.
        if (e <= startMs || s >= endMs) continue;
        take(session);
    }
    if (open) {
        // The open session is closed at endMs for this query only and must pass the same minimum
        // duration.
        if (const auto record = open->toSession(endMs)) take(*record);
    }
    return result;
}

qint64 secondsInRange(const QList<QJsonObject>& stored, const std::optional<ActiveSession>& open, qint64 endMs,
    qint64 startMs, const QSet<QString>& excluded)
{
    qint64 seconds = 0;
    // Runs on every sampler tick: each application's exclusion (a digest of its path) is decided once.
    QHash<QString, bool> excludedById;
    // No record is built here, unlike in sessionsInRange: overlap seconds come straight from the
    // start and end.
    auto take = [&](const QJsonObject& session) {
        const qint64 s = JsonRead::statsInt(session.value(kStartedAt));
        const qint64 e = JsonRead::statsInt(session.value(kEndedAt));
        if (s >= e || e <= startMs || s >= endMs) return;
        // Example: a session from 08:59:30 to 09:10:00 in a range starting at 09:00 counts 600
        // seconds.
        const qint64 clippedSeconds = Saturating::sub(std::min(e, endMs), std::max(s, startMs)) / 1000;
        // Pieces shorter than kMinStoredSeconds count nothing, matching what sessionsInRange
        // drops.
        if (clippedSeconds < kMinStoredSeconds) return;
        const QString id = textOf(session, kPackageName);
        if (id.trimmed().isEmpty()) return;
        const QString key = id + QLatin1Char('\n') + textOf(session, kExecutablePath) + QLatin1Char('\n')
            + textOf(session, kProcessName) + QLatin1Char('\n') + textOf(session, kAppName);
        auto it = excludedById.constFind(key);
        if (it == excludedById.constEnd()) it = excludedById.insert(key, isExcludedUsageSession(session, excluded));
        if (!*it) seconds = Saturating::add(seconds, clippedSeconds);
    };
    for (const QJsonObject& session : stored) take(session);
    if (open) {
        if (const auto record = open->toSession(endMs)) take(*record);
    }
    return seconds;
}

QList<QJsonObject> usageTopApps(const QList<QJsonObject>& sessions)
{
    struct Group {
        QString id;
        QString name;
        qint64 seconds = 0;
        qint64 counters[4] = {0, 0, 0, 0};
    };
    QList<Group> groups;
    QHash<QString, qsizetype> index;
    for (const QJsonObject& session : sessions) {
        const QString id = textOf(session, kPackageName).trimmed();
        const qint64 seconds = JsonRead::statsInt(session.value(kDuration));
        // Sessions without an id, or with under one whole second, are skipped.
        if (id.isEmpty() || seconds < 1) continue;
        auto it = index.constFind(id);
        if (it == index.constEnd()) {
            Group group;
            group.id = id;
            const QString name = textOf(session, kAppName);
            // The name comes from the first session seen for the id.
            group.name = name.isEmpty() ? id : name;
            it = index.insert(id, groups.size());
            groups.append(group);
        }
        Group& group = groups[*it];
        group.seconds = Saturating::add(group.seconds, seconds);
        for (int i = 0; i < 4; ++i)
            group.counters[i] = Saturating::add(group.counters[i], JsonRead::statsInt(session.value(counterKeys()[i])));
    }
    // Longest first, with ties kept in first-seen order; only the first 20 groups are examined.
    std::stable_sort(
        groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.seconds > b.seconds; });
    QList<QJsonObject> top;
    for (qsizetype i = 0; i < groups.size() && i < 20; ++i) {
        const Group& group = groups[i];
        // A group under one whole minute is left out without making room for the 21st, so fewer
        // than 20 entries may come back.
        if (group.seconds / 60 < 1) continue;
        QJsonObject app{{QStringLiteral("id"), group.id}, {QStringLiteral("name"), group.name},
            {QStringLiteral("minutes"), group.seconds / 60}};
        for (int k = 0; k < 4; ++k) app.insert(counterKeys()[k], group.counters[k]);
        top.append(app);
    }
    return top;
}

qint64 sumUsageMetric(const QList<QJsonObject>& sessions, const QString& key)
{
    qint64 sum = 0;
    for (const QJsonObject& session : sessions) sum = Saturating::add(sum, JsonRead::statsInt(session.value(key)));
    return sum;
}

qint64 sumSeconds(const QList<QJsonObject>& sessions)
{
    // Read as a number truncated toward zero, 0 when missing.
    return sumUsageMetric(sessions, kDuration);
}

qint64 usageWindowStartMs(int days, qint64 nowMs)
{
    // Day and week windows start at a local calendar boundary; other counts are rolling spans of
    // 24-hour days, so 30 days start 2,592,000,000 ms before now.
    if (days == 1) return CalendarTime::localMidnightMs(nowMs);
    if (days == 7) return CalendarTime::weekStartLocalMs(nowMs);
    return nowMs - qint64(days) * 86'400'000;
}

QJsonObject usageSummary(const QList<QJsonObject>& all, const QSet<QString>& excluded, int days, qint64 nowMs)
{
    const QList<QJsonObject> kept = filterExcluded(all, excluded);
    const qint64 keptSeconds = sumSeconds(kept);
    QJsonObject summary{{QStringLiteral("days"), days}, {QStringLiteral("total_minutes"), keptSeconds / 60},
        {QStringLiteral("captured_at_ms"), nowMs}};
    for (const QString& key : counterKeys()) summary.insert(key, sumUsageMetric(kept, key));
    QJsonArray top;
    for (const QJsonObject& app : usageTopApps(kept)) top.append(app);
    summary.insert(QStringLiteral("top_apps"), top);
    // Excluded minutes are the difference between the whole-second totals before and after
    // filtering, divided by 60: 5,000 s in all and 3,800 s kept give 20.
    summary.insert(QStringLiteral("excluded_total_minutes"), Saturating::sub(sumSeconds(all), keptSeconds) / 60);
    return summary;
}

qint64 breakdownWindowStartMs(int days, qint64 nowMs)
{
    if (days == 7) return CalendarTime::weekStartLocalMs(nowMs);
    const QDate today = CalendarTime::localDateTime(nowMs).date();
    // Example: 3 days on a Wednesday start at the start of Monday; 1 day starts at the start of
    // today.
    return CalendarTime::startOfDayMs(today.addDays(-(days - 1)));
}

QList<QJsonObject> dailyBreakdown(
    const QList<QJsonObject>& sessions, const QSet<QString>& excluded, int days, qint64 windowStartMs)
{
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, hence the index minus one.
    static const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const QDate firstDay = CalendarTime::localDateTime(windowStartMs).date();
    const QList<QJsonObject> kept = filterExcluded(sessions, excluded);
    QList<QJsonObject> rows;
    rows.reserve(days);
    for (int i = 0; i < days; ++i) {
        const QDate date = firstDay.addDays(i);
        const qint64 dayStart = CalendarTime::startOfDayMs(date);
        // A day ends where startOfDayMs puts the next date, not a fixed 24 hours after its start.
        const qint64 dayEnd = CalendarTime::startOfDayMs(date.addDays(1));
        QList<QJsonObject> parts;
        for (const QJsonObject& session : kept) {
            // Cheap overlap test first: a week's sessions mostly lie on other days than this one.
            const qint64 s = JsonRead::statsInt(session.value(kStartedAt));
            const qint64 e = JsonRead::statsInt(session.value(kEndedAt));
            if (e <= dayStart || s >= dayEnd) continue;
            if (auto part = clipUsageSession(session, dayEnd, dayStart)) parts.append(*part);
        }
        QJsonObject row{{QStringLiteral("day_index"), i}, {QStringLiteral("date"), CalendarTime::dateKey(dayStart)},
            {QStringLiteral("label"), QString::fromLatin1(weekdays[date.dayOfWeek() - 1])},
            {QStringLiteral("total_minutes"), sumSeconds(parts) / 60}};
        for (const QString& key : counterKeys()) row.insert(key, sumUsageMetric(parts, key));
        const QList<QJsonObject> top = usageTopApps(parts);
        // A day with no application reaching one minute gets an empty top_app.
        row.insert(QStringLiteral("top_app"), top.isEmpty() ? QString() : textOf(top.first(), QStringLiteral("name")));
        rows.append(row);
    }
    return rows;
}

QString blockedForegroundMatch(const QJsonObject& foreground, const QSet<QString>& blockedIds,
    const QHash<QString, QString>& blockedIdByExecutablePath)
{
    // With nothing blocked there is no match, before any field is read.
    if (blockedIds.isEmpty()) return {};
    const QString id = textOf(foreground, kPackageName).trimmed();
    // Returns the blocked id that matched, tried in order: the record's own id, the name form, the
    // path-hash form, then a target looked up by lower-cased executable path.
    if (blockedIds.contains(id)) return id;
    const QString name = textOf(foreground, kProcessName).trimmed().toLower();
    if (!name.isEmpty() && blockedIds.contains(kProcessIdPrefix + name)) return kProcessIdPrefix + name;
    const QString path = textOf(foreground, kExecutablePath).trimmed().toLower();
    if (!path.isEmpty()) {
        const QString byHash = kProcessIdPrefix + WindowsShellText::shortHash(path);
        if (blockedIds.contains(byHash)) return byHash;
        const QString byTarget = blockedIdByExecutablePath.value(path);
        if (!byTarget.isEmpty()) return byTarget;
    }
    return {};
}

std::optional<QString> stableDeviceId(
    const QString& domain, const QString& computer, const QString& user, const QString& profile)
{
    QStringList parts;
    for (const QString& part : {domain, computer, user, profile}) {
        // Blank parts are left out before joining: domain "D", computer "PC", user "U" and a blank
        // profile give "D|PC|U"; all-blank parts give no id.
        if (!part.trimmed().isEmpty()) parts.append(part);
    }
    const QString joined = parts.join(QLatin1Char('|'));
    if (joined.trimmed().isEmpty()) return std::nullopt;
    // Lower-casing before hashing makes the id independent of how the names are cased.
    return WindowsShellText::shortHash(joined.toLower());
}

} // namespace ostrel::UsageRecords
