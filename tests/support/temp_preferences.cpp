/*
 * Points the data-folder variable at a fresh temporary folder while the object lives, resetting
 * the shared preferences instance on entry and exit so the next open uses that folder.
 */
#include "support/async_test.h"
#include "support/temp_preferences.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/preference_store.h"

#include <QCoro/QCoroTask>

namespace ostrel {

TempPreferences::TempPreferences() : m_previous(qgetenv("OSTREL_DATA_DIR"))
{
    qputenv("OSTREL_DATA_DIR", m_dir.path().toUtf8());
    AppPreferences::resetForTests();
}

TempPreferences::~TempPreferences()
{
    AppPreferences::resetForTests();
    // An empty saved value counts as unset, so the variable is removed rather than restored empty.
    if (m_previous.isEmpty())
        qunsetenv("OSTREL_DATA_DIR");
    else
        qputenv("OSTREL_DATA_DIR", m_previous);
}

PreferenceStore* TempPreferences::store()
{
    return TestAsync::run(AppPreferences::instance());
}

void TempPreferences::makeStoreFail(const QString& message)
{
    AppPreferences::resetForTests([message]() -> std::unique_ptr<PreferenceStore> { throw AppError(message); });
}

} // namespace ostrel
