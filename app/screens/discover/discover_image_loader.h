#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <optional>

namespace ostrel {

// Pictures of discover picks. Their addresses come from the backend, so only plain web addresses are
// fetched, with a size and a time limit; anything else, or any failure, gives no picture (the card then
// shows its initial). Results are kept for the process, by address.
namespace DiscoverImages {

constexpr qint64 kMaxBytes = 1024 * 1024;
constexpr qint64 kTimeLimitMs = 8'000;
constexpr int kCacheSize = 64;

// An http or https address with a host.
bool isLoadableAddress(const QString& address);
// The decoded picture, or none.
QCoro::Task<std::optional<QImage>> load(QString address);
// Whether an answer for the address is kept (it is then given at once, without a request).
bool isCached(const QString& address);
void clearCacheForTests();

} // namespace DiscoverImages

} // namespace ostrel
