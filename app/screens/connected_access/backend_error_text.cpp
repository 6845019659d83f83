/*
 * Turns a backend failure into a translated message. It takes the failure's text form, picks a
 * translation key by case-sensitive substring checks, and translates that key with AppI18n::t.
 * Each mapping tests its fragments in a fixed order and returns on the first hit, ending with a
 * generic key.
 */
#include "screens/connected_access/backend_error_text.h"

#include "l10n/app_i18n.h"
#include "services/backend/api_errors.h"

namespace ostrel {

namespace BackendErrorText {

QString of(const std::exception_ptr& error)
{
    return ApiErrors::textForm(error);
}

// A case-sensitive substring test that is true on the first fragment found. An empty list gives
// false.
bool containsAny(const QString& text, std::initializer_list<const char*> fragments)
{
    for (const char* fragment : fragments)
        if (text.contains(QLatin1String(fragment))) return true;
    return false;
}

QString connectedAccessErrorKey(const QString& text)
{
    // The path and a connection fragment must both be present. A connection failure on any other
    // path falls through to the status test or the generic key.
    if (text.contains(QLatin1String("connected-access/children"))
        && containsAny(text, {"Connection refused", "Could not connect to backend", "SocketException"}))
        return QStringLiteral("connected_access_server_unreachable_retry");
    // Bare digits, so any text containing "401" or "403" matches, parenthesised or not.
    if (containsAny(text, {"401", "403"})) return QStringLiteral("connected_access_sign_in_again");
    return QStringLiteral("connected_access_unavailable_try_again");
}

QString enrollmentCodeErrorKey(const QString& text)
{
    // Tested first, so this message wins even when the text also carries a status.
    if (text.contains(QLatin1String("No seats left for additional child devices")))
        return QStringLiteral("connected_access_no_seats_left");
    // Parenthesised statuses only: "(401)" matches, but a bare 401 elsewhere does not.
    if (containsAny(text, {"(401)", "(403)"})) return QStringLiteral("connected_access_sign_in_again_before_code");
    if (containsAny(text, {"Could not connect to backend", "SocketException", "Connection refused"}))
        return QStringLiteral("connected_access_server_unreachable_retry");
    return QStringLiteral("connected_access_code_create_failed");
}

QString childEnrollmentErrorKey(const QString& text)
{
    // 404 is tested before 409, so text carrying both maps to the invalid-or-expired key.
    if (text.contains(QLatin1String("(404)"))) return QStringLiteral("connected_access_code_invalid_or_expired");
    if (text.contains(QLatin1String("(409)"))) return QStringLiteral("connected_access_parent_no_free_seats");
    return QStringLiteral("connected_access_enroll_failed_try_again");
}

} // namespace BackendErrorText

QString friendlyConnectedAccessError(const std::exception_ptr& error)
{
    // Example: "Failed to load ... (401): ..." maps to connected_access_sign_in_again, then to its
    // translation.
    return AppI18n::t(BackendErrorText::connectedAccessErrorKey(BackendErrorText::of(error)));
}

QString friendlyConnectedAccessEnrollmentError(const std::exception_ptr& error)
{
    return AppI18n::t(BackendErrorText::enrollmentCodeErrorKey(BackendErrorText::of(error)));
}

QString friendlyChildEnrollmentError(const std::exception_ptr& error)
{
    return AppI18n::t(BackendErrorText::childEnrollmentErrorKey(BackendErrorText::of(error)));
}

} // namespace ostrel
