/*
 * Walks the addresses in order, awaiting the opener on each one and stopping at the first that
 * reports true. An opener throwing on one address costs only that address.
 */
#include "services/launcher/open_first_available.h"

#include "core/app_log.h"
#include "services/system_controller.h"

namespace ostrel {

QCoro::Task<std::optional<QString>> openFirstAvailable(QStringList addresses, UrlOpener opener)
{
    if (!opener) opener = [](QString url) { return SystemController::openUrl(std::move(url)); };
    for (const QString& raw : addresses) {
        const QString url = raw.trimmed();
        if (url.isEmpty()) continue;
        try {
            const bool opened = co_await opener(url);
            if (opened) co_return url;
        } catch (...) {
            AppLog::debug(QStringLiteral("Could not open an address; trying the next"));
        }
    }
    co_return std::nullopt;
}

} // namespace ostrel
