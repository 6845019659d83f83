#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

namespace ostrel {

// A short local log of the last important interface steps (opening Settings …), oldest first, at most
// ten distinct steps. It never leaves the computer.
class HomeAppChurnService {
public:
    HomeAppChurnService() = delete;

    static constexpr int maxSteps = 10;
    static constexpr int maxMetaTextLength = 80;

    // Blank action or screen records nothing. Repeating the last step only refreshes its time (and its
    // details when new ones are given). Store failures leave the previous log in place and are logged.
    static QCoro::Task<> recordImportantStep(QString action, QString screen, QVariantMap meta = QVariantMap());

    // Keys trimmed (blank ones and missing values dropped); numbers and booleans kept; anything else as
    // trimmed text of at most 80 UTF-16 units, blank text dropped.
    static QJsonObject sanitizeMeta(const QVariantMap& meta);
    static bool isSameStep(const QJsonObject& a, const QJsonObject& b);
};

} // namespace ostrel
