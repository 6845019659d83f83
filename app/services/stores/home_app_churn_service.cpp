/*
 * Keeps a short JSON list of recent interface steps in the preference store. recordImportantStep
 * trims its inputs, reads the stored list through loadSteps, cleans the details with sanitizeMeta,
 * then either refreshes the newest entry when isSameStep finds it repeated, or appends a new entry
 * and drops the oldest beyond maxSteps. The whole list is then written back as compact text. Any
 * exception along the way is only logged.
 */
#include "services/stores/home_app_churn_service.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace ostrel {

namespace {

QList<QJsonObject> loadSteps(const PreferenceStore& store)
{
    QList<QJsonObject> steps;
    const QString text = store.value(Prefs::homeAppChurnRecentStepsJson);
    // Blank or missing text is an empty log, not an error.
    if (text.trimmed().isEmpty()) return steps;
    const std::optional<QJsonArray> array = JsonRead::parseArray(text);
    // Unreadable text also gives an empty list, so the next record writes a fresh list over it.
    if (!array) return steps;
    for (const QJsonValue& item : *array) {
        // Entries that are not objects are skipped and disappear on the next write.
        if (item.isObject()) steps.append(item.toObject());
    }
    return steps;
}

QString metaText(const QJsonObject& step)
{
    const QJsonValue meta = step.value(QStringLiteral("meta"));
    // A missing or non-object meta compacts like an empty object, so two steps without details
    // compare equal here.
    return JsonRead::compact(meta.isObject() ? meta.toObject() : QJsonObject{});
}

} // namespace

QJsonObject HomeAppChurnService::sanitizeMeta(const QVariantMap& meta)
{
    QJsonObject out;
    for (auto it = meta.begin(); it != meta.end(); ++it) {
        const QString key = it.key().trimmed();
        const QVariant& value = it.value();
        if (key.isEmpty() || !value.isValid() || value.isNull()) continue;
        switch (value.typeId()) {
        case QMetaType::Bool:
            out.insert(key, value.toBool());
            continue;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            out.insert(key, value.toLongLong());
            continue;
        case QMetaType::Double:
        case QMetaType::Float:
            out.insert(key, value.toDouble());
            continue;
        default:
            break;
        }
        // Anything else becomes text: a QJsonValue through JsonRead::textForm, other variants
        // through QVariant::toString, which gives empty text for types it cannot convert, so those
        // keys are dropped below.
        QString text
            = value.typeId() == QMetaType::QJsonValue ? JsonRead::textForm(value.toJsonValue()) : value.toString();
        text = text.trimmed();
        if (text.isEmpty()) continue;
        // Example: a 100-unit string keeps its first 80 UTF-16 units.
        if (text.size() > maxMetaTextLength) text.truncate(maxMetaTextLength);
        out.insert(key, text);
    }
    return out;
}

bool HomeAppChurnService::isSameStep(const QJsonObject& a, const QJsonObject& b)
{
    return a.value(QStringLiteral("action")) == b.value(QStringLiteral("action"))
        && a.value(QStringLiteral("screen")) == b.value(QStringLiteral("screen")) && metaText(a) == metaText(b);
}

QCoro::Task<> HomeAppChurnService::recordImportantStep(QString action, QString screen, QVariantMap meta)
{
    action = action.trimmed();
    screen = screen.trimmed();
    if (action.isEmpty() || screen.isEmpty()) co_return;
    try {
        PreferenceStore* store = co_await AppPreferences::instance();
        QList<QJsonObject> steps = loadSteps(*store);
        const QJsonObject details = sanitizeMeta(meta);
        QJsonObject step{{QStringLiteral("action"), action}, {QStringLiteral("screen"), screen},
            {QStringLiteral("at_ms"), Clock::instance().nowMs()}};
        if (!details.isEmpty()) step.insert(QStringLiteral("meta"), details);

        // Only the newest entry is compared, so A, B, A still logs three steps; only back-to-back
        // repeats merge.
        if (!steps.isEmpty() && isSameStep(steps.last(), step)) {
            QJsonObject& last = steps.last();
            last.insert(QStringLiteral("at_ms"), step.value(QStringLiteral("at_ms")));
            if (!details.isEmpty()) last.insert(QStringLiteral("meta"), details);
        } else {
            // Appending an eleventh distinct step drops the oldest, keeping the list at maxSteps
            // (10).
            steps.append(step);
            while (steps.size() > maxSteps) steps.removeFirst();
        }
        QJsonArray array;
        for (const QJsonObject& s : steps) array.append(s);
        store->set(Prefs::homeAppChurnRecentStepsJson, JsonRead::compact(array));
    } catch (...) {
        // A local diagnostic log must never break the screen that records into it.
        AppLog::debug(QStringLiteral("HomeAppChurn record failed: ") + AppLog::errorText(std::current_exception()));
    }
}

} // namespace ostrel
