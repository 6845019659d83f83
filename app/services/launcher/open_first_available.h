#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ostrel {

using UrlOpener = std::function<QCoro::Task<bool>(QString url)>;

// Tries each address in turn (trimmed; blanks skipped) and answers the first one that opened. An
// address that fails or throws moves on to the next. Without an opener the facade's openUrl is used.
QCoro::Task<std::optional<QString>> openFirstAvailable(QStringList addresses, UrlOpener opener = UrlOpener());

} // namespace ostrel
