// QCoro Network: network replies.
// The compiled half of QCoro's wrappers for the Windows SDK, written against the headers of Debian's
// qcoro-qt6-dev (0.8), whose coroutine task type lives in those headers. Every wait resumes its
// coroutine from the event loop, never inside a signal emission, and ends early when the object it
// waits on is destroyed.

#include "qcoro_wait.h"

#include <QCoro/QCoroNetworkReply>

#include <QPointer>

using qcorowin::milliseconds;
using qcorowin::resumeLater;
using qcorowin::SignalWait;

namespace QCoro::detail {

// --- network replies ------------------------------------------------------------------------------

QCoroNetworkReply::WaitForFinishedOperation::WaitForFinishedOperation(QPointer<QNetworkReply> reply)
    : mReply(std::move(reply))
{}

bool QCoroNetworkReply::WaitForFinishedOperation::await_ready() const noexcept
{
    return !mReply || mReply->isFinished();
}

void QCoroNetworkReply::WaitForFinishedOperation::await_suspend(std::coroutine_handle<> awaitingCoroutine)
{
    auto connections = std::make_shared<std::vector<QMetaObject::Connection>>();
    auto resume = [awaitingCoroutine, connections] {
        if (connections->empty()) return;
        for (const auto& connection : *connections) QObject::disconnect(connection);
        connections->clear();
        resumeLater(awaitingCoroutine);
    };
    connections->push_back(QObject::connect(mReply.data(), &QNetworkReply::finished, resume));
    connections->push_back(QObject::connect(mReply.data(), &QObject::destroyed, resume));
}

QNetworkReply* QCoroNetworkReply::WaitForFinishedOperation::await_resume() const noexcept
{
    return mReply.data();
}

Task<bool> QCoroNetworkReply::waitForFinished(milliseconds timeout)
{
    QPointer<QNetworkReply> reply = static_cast<QNetworkReply*>(mDevice.data());
    if (!reply) co_return false;
    if (reply->isFinished()) co_return true;
    SignalWait wait(timeout);
    wait.on(reply.data(), &QNetworkReply::finished);
    co_await wait;
    co_return reply && reply->isFinished();
}

Task<std::optional<bool>> QCoroNetworkReply::waitForReadyReadImpl(milliseconds timeout)
{
    QPointer<QNetworkReply> reply = static_cast<QNetworkReply*>(mDevice.data());
    if (!reply) co_return std::nullopt;
    if (reply->bytesAvailable() > 0) co_return true;
    if (reply->isFinished()) co_return false;
    SignalWait wait(timeout);
    wait.on(reply.data(), &QNetworkReply::readyRead);
    wait.on(reply.data(), &QNetworkReply::finished);
    co_await wait;
    if (!reply) co_return std::nullopt;
    co_return reply->bytesAvailable() > 0;
}

Task<std::optional<qint64>> QCoroNetworkReply::waitForBytesWrittenImpl(milliseconds)
{
    // A reply is only ever read.
    co_return std::nullopt;
}

} // namespace QCoro::detail
