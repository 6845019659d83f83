/*
 * Fetches and decodes pick pictures through the app's shared network manager, keeping each settled
 * answer, a picture or a known none, in one process-wide table keyed by trimmed address. The table
 * holds at most kCacheSize entries and drops the address stored first. load checks the address,
 * answers from the table when it can, else sends a GET bounded by size, redirects and time, and
 * stores the result unless the failure may pass.
 */
#include "screens/discover/discover_image_loader.h"

#include "core/async.h"
#include "core/clock.h"
#include "services/backend/api_http.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace ostrel {

namespace DiscoverImages {

namespace {

struct Cache {
    // An empty optional records a known failure, so that address is never fetched again.
    QHash<QString, std::optional<QImage>> images;
    QStringList order; // oldest first
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

void remember(const QString& address, const std::optional<QImage>& image)
{
    Cache& c = cache();
    // Only a new address is queued, so re-storing one keeps its old place; eviction follows first
    // storage, not last use.
    if (!c.images.contains(address)) c.order << address;
    c.images.insert(address, image);
    while (c.order.size() > kCacheSize) c.images.remove(c.order.takeFirst());
}

struct Transfer {
    bool tooLarge = false;
};

} // namespace

bool isLoadableAddress(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isCached(const QString& address)
{
    return cache().images.contains(address.trimmed());
}

void clearCacheForTests()
{
    cache() = Cache();
}

QCoro::Task<std::optional<QImage>> load(QString address)
{
    const QString trimmed = address.trimmed();
    if (!isLoadableAddress(trimmed)) co_return std::nullopt;
    // A cached none also returns at once, with no retry.
    if (const auto found = cache().images.constFind(trimmed); found != cache().images.cend()) co_return found.value();

    QNetworkRequest request{QUrl(trimmed)};
    // Redirects stay on the web and never go from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    QNetworkReply* reply = ApiHttp::manager().get(request);
    auto transfer = std::make_shared<Transfer>();
    Async::Completer<bool> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.complete(true); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, transfer](qint64 received, qint64 total) {
        // An unknown total arrives as -1 and passes; once received bytes or the announced total
        // exceed the cap, the transfer is aborted and marked too large.
        if (received <= kMaxBytes && total <= kMaxBytes) return;
        transfer->tooLarge = true;
        reply->abort();
    });
    OneShotTimer limit;
    // An abort on time ends with an error and no too-large mark, so it counts as transient below
    // and is not stored.
    limit.start(kTimeLimitMs, [reply]() { reply->abort(); });
    co_await done.future();
    limit.cancel();

    std::optional<QImage> image;
    if (reply->error() == QNetworkReply::NoError && !transfer->tooLarge) {
        // One byte over the cap is read so that an oversized body fails the size check.
        const QByteArray bytes = reply->read(kMaxBytes + 1);
        if (bytes.size() <= kMaxBytes) {
            QImage decoded = QImage::fromData(bytes);
            if (!decoded.isNull()) image = decoded;
        }
    }
    // A transfer that failed or ran out of time may work later; anything else is kept.
    const bool transient = reply->error() != QNetworkReply::NoError && !transfer->tooLarge;
    reply->deleteLater();
    if (!transient) remember(trimmed, image);
    co_return image;
}

} // namespace DiscoverImages

} // namespace ostrel
