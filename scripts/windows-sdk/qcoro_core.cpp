// QCoro Core: timers, I/O devices, processes.
// The compiled half of QCoro's wrappers for the Windows SDK, written against the headers of Debian's
// qcoro-qt6-dev (0.8), whose coroutine task type lives in those headers. Every wait resumes its
// coroutine from the event loop, never inside a signal emission, and ends early when the object it
// waits on is destroyed.

#include "qcoro_wait.h"

#include <QCoro/QCoroIODevice>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <QPointer>
#include <QProcess>

using qcorowin::milliseconds;
using qcorowin::remaining;
using qcorowin::resumeLater;
using qcorowin::SignalWait;

namespace QCoro::detail {

// --- timers ---------------------------------------------------------------------------------------

QCoroTimer::WaitForTimeoutOperation::WaitForTimeoutOperation(QTimer* timer) : mTimer(timer) {}
// Stores a guarded pointer, so a timer destroyed before or during the wait reads as null instead
// of dangling.
QCoroTimer::WaitForTimeoutOperation::WaitForTimeoutOperation(QTimer& timer) : mTimer(&timer) {}

bool QCoroTimer::WaitForTimeoutOperation::await_ready() const noexcept
{
    // No suspension when there is no timer or it is stopped: a stopped timer never emits timeout,
    // so the wait could never end.
    return !mTimer || !mTimer->isActive();
}

void QCoroTimer::WaitForTimeoutOperation::await_suspend(std::coroutine_handle<> awaitingCoroutine)
{
    // The flag is shared by both connections' copies of the lambda, so whichever of timeout or
    // destroyed comes first resumes, and the other then does nothing.
    auto done = std::make_shared<bool>(false);
    auto resume = [this, awaitingCoroutine, done] {
        if (*done) return;
        *done = true;
        // Only the timeout connection is cut here; for a repeating timer this keeps later ticks
        // out, and the flag guards any later signal.
        QObject::disconnect(mConn);
        // The resumption is posted through a zero-delay single shot, so the coroutine runs from
        // the event loop after the emitting signal has returned.
        resumeLater(awaitingCoroutine);
    };
    mConn = QObject::connect(mTimer.data(), &QTimer::timeout, resume);
    // Destruction also ends the wait; await_resume yields nothing, so the caller cannot tell a
    // timeout from a destroyed timer.
    QObject::connect(mTimer.data(), &QObject::destroyed, resume);
}

void QCoroTimer::WaitForTimeoutOperation::await_resume() const {}

QCoroTimer::QCoroTimer(QTimer* timer) : mTimer(timer) {}

// One timeout of the wrapped timer; it returns at once when the timer is null or inactive.
Task<void> QCoroTimer::waitForTimeout() const
{
    co_await WaitForTimeoutOperation(mTimer.data());
}

// --- I/O devices ----------------------------------------------------------------------------------

QCoroIODevice::OperationBase::OperationBase(QIODevice* device) : mDevice(device) {}

// The common end point of the three lambdas connected in ReadOperation::await_suspend, so
// whichever of new data, closing or end of the read channel comes first ends the wait.
void QCoroIODevice::OperationBase::finish(std::coroutine_handle<> awaitingCoroutine)
{
    // Disconnected at once: a second signal before the resumption must not resume twice.
    QObject::disconnect(mConn);
    QObject::disconnect(mCloseConn);
    QObject::disconnect(mFinishedConn);
    resumeLater(awaitingCoroutine);
}

QCoroIODevice::ReadOperation::ReadOperation(QIODevice* device, std::function<QByteArray(QIODevice*)>&& resultCb)
    : OperationBase(device), mResultCb(std::move(resultCb))
{}

bool QCoroIODevice::ReadOperation::await_ready() const noexcept
{
    // The operation skips suspending when there is nothing to wait for (no device, closed or
    // unreadable) or data is already buffered; a readyRead would not come again for bytes already
    // there.
    return !mDevice || !mDevice->isOpen() || !mDevice->isReadable() || mDevice->bytesAvailable() > 0;
}

void QCoroIODevice::ReadOperation::await_suspend(std::coroutine_handle<> awaitingCoroutine) noexcept
{
    // Besides new data, closing and the read channel finishing also end the wait, so a reader
    // whose device closes is not left suspended.
    mConn = QObject::connect(mDevice.data(), &QIODevice::readyRead, [this, awaitingCoroutine] { finish(awaitingCoroutine); });
    mCloseConn = QObject::connect(
        mDevice.data(), &QIODevice::aboutToClose, [this, awaitingCoroutine] { finish(awaitingCoroutine); });
    mFinishedConn = QObject::connect(
        mDevice.data(), &QIODevice::readChannelFinished, [this, awaitingCoroutine] { finish(awaitingCoroutine); });
}

QByteArray QCoroIODevice::ReadOperation::await_resume()
{
    // A device destroyed while waiting yields an empty array instead of running the callback.
    return mDevice ? mResultCb(mDevice.data()) : QByteArray();
}

QCoroIODevice::ReadAllOperation::ReadAllOperation(QIODevice* device)
    : ReadOperation(device, [](QIODevice* d) { return d->readAll(); })
{}

QCoroIODevice::ReadAllOperation::ReadAllOperation(QIODevice& device) : ReadAllOperation(&device) {}

QCoroIODevice::QCoroIODevice(QIODevice* device) : mDevice(device) {}

Task<QByteArray> QCoroIODevice::readAll(milliseconds timeout)
{
    // This local guard is taken before suspending and checked after resumption, because the device
    // may be destroyed in between.
    QPointer<QIODevice> device = mDevice;
    // The code waits only when nothing is buffered. The wait's outcome is ignored, so after a
    // time-out or a close readAll returns whatever is there, possibly nothing.
    if (device && device->bytesAvailable() == 0) co_await waitForReadyReadImpl(timeout);
    co_return device ? device->readAll() : QByteArray();
}

Task<QByteArray> QCoroIODevice::read(qint64 maxSize, milliseconds timeout)
{
    QPointer<QIODevice> device = mDevice;
    if (device && device->bytesAvailable() == 0) co_await waitForReadyReadImpl(timeout);
    // Like readAll, but at most maxSize bytes are taken.
    co_return device ? device->read(maxSize) : QByteArray();
}

Task<QByteArray> QCoroIODevice::readLine(qint64 maxSize, milliseconds timeout)
{
    QPointer<QIODevice> device = mDevice;
    // One time-out budget is spread over several waits. Example: with 1000 ms and a partial line
    // after 400 ms, the next wait gets 600 ms.
    QElapsedTimer elapsed;
    elapsed.start();
    while (device && !device->canReadLine()) {
        const milliseconds left = remaining(timeout, elapsed);
        // A budget of zero means it is used up; a negative, unlimited budget passes through
        // unchanged and never ends the loop here.
        if (left.count() == 0) break;
        const auto ready = co_await waitForReadyReadImpl(left);
        // Absent (device destroyed) or false (a signal came with no data, e.g. a close) stops the
        // loop; readLine then returns any partial line, possibly empty.
        if (!ready.value_or(false)) break;
    }
    co_return device ? device->readLine(maxSize) : QByteArray();
}

Task<qint64> QCoroIODevice::write(const QByteArray& buffer)
{
    QPointer<QIODevice> device = mDevice;
    if (!device) co_return -1;
    const qint64 written = device->write(buffer);
    // Waits, without a time limit, for one bytesWritten or a close, only when bytes remain queued;
    // the caller gets write's count, not the amount reported by bytesWritten.
    if (written > 0 && device->bytesToWrite() > 0) co_await waitForBytesWrittenImpl(milliseconds(-1));
    co_return written;
}

Task<bool> QCoroIODevice::waitForReadyRead(milliseconds timeout)
{
    // A destroyed device, reported as absent, folds into false here.
    co_return (co_await waitForReadyReadImpl(timeout)).value_or(false);
}

Task<bool> QCoroIODevice::waitForReadyRead(int timeout_msecs)
{
    return waitForReadyRead(milliseconds(timeout_msecs));
}

Task<std::optional<qint64>> QCoroIODevice::waitForBytesWritten(milliseconds timeout)
{
    return waitForBytesWrittenImpl(timeout);
}

Task<std::optional<qint64>> QCoroIODevice::waitForBytesWritten(int timeout_msecs)
{
    return waitForBytesWrittenImpl(milliseconds(timeout_msecs));
}

Task<std::optional<bool>> QCoroIODevice::waitForReadyReadImpl(milliseconds timeout)
{
    QPointer<QIODevice> device = mDevice;
    if (!device) co_return std::nullopt;
    // Checked before connecting, since data already buffered emits no new readyRead and the wait
    // would last until the time-out.
    if (device->bytesAvailable() > 0) co_return true;
    SignalWait wait(timeout);
    wait.on(device.data(), &QIODevice::readyRead);
    wait.on(device.data(), &QIODevice::aboutToClose);
    // The outcome is judged afterwards from bytesAvailable, not from which signal fired, so a
    // close or time-out with nothing buffered gives false.
    wait.on(device.data(), &QIODevice::readChannelFinished);
    co_await wait;
    // A device destroyed during the wait gives absent, which is distinct from false.
    if (!device) co_return std::nullopt;
    co_return device->bytesAvailable() > 0;
}

Task<std::optional<qint64>> QCoroIODevice::waitForBytesWrittenImpl(milliseconds timeout)
{
    QPointer<QIODevice> device = mDevice;
    if (!device) co_return std::nullopt;
    // Nothing queued means no bytesWritten will come, so the answer is 0 at once.
    if (device->bytesToWrite() == 0) co_return 0;
    qint64 written = 0;
    SignalWait wait(timeout);
    // The action writes through a reference to a coroutine-frame local; SignalWait disconnects in
    // finish and in its destructor, so no later signal reaches it. Only the first report counts.
    wait.on(device.data(), &QIODevice::bytesWritten, [&written](qint64 bytes, auto&&...) { written = bytes; });
    wait.on(device.data(), &QIODevice::aboutToClose);
    // False from co_await means the time-out; a close counts as a signal and returns the count
    // seen, which is 0 when no bytesWritten came first.
    if (!co_await wait || !device) co_return std::nullopt;
    co_return written;
}

// --- processes ------------------------------------------------------------------------------------

QCoroProcess::QCoroProcess(QProcess* process) : QCoroIODevice(process) {}

Task<bool> QCoroProcess::waitForStarted(milliseconds timeout)
{
    // The constructor accepts only a QProcess, so this downcast matches what mDevice was given.
    QPointer<QProcess> process = static_cast<QProcess*>(mDevice.data());
    if (!process) co_return false;
    if (process->state() == QProcess::Running) co_return true;
    // Nothing will start a process that is not starting.
    if (process->state() == QProcess::NotRunning) co_return false;
    bool started = false;
    SignalWait wait(timeout);
    // Either started or a change to Running sets the flag; any other state change, such as falling
    // back to NotRunning after a failed start, ends the wait with it still false.
    wait.on(process.data(), &QProcess::started, [&started](auto&&...) { started = true; });
    // A failed start ends with the state going back to "not running", without "started".
    wait.on(process.data(), &QProcess::stateChanged, [&started](QProcess::ProcessState state, auto&&...) {
        if (state == QProcess::Running) started = true;
    });
    co_await wait;
    // A time-out or a destroyed process also leaves the flag false.
    co_return started;
}

Task<bool> QCoroProcess::waitForStarted(int timeout_msecs)
{
    return waitForStarted(milliseconds(timeout_msecs));
}

Task<bool> QCoroProcess::waitForFinished(milliseconds timeout)
{
    QPointer<QProcess> process = static_cast<QProcess*>(mDevice.data());
    QElapsedTimer elapsed;
    elapsed.start();
    // Each state change ends one wait, and the loop re-checks because the process may pass through
    // Starting and Running before NotRunning; a null process counts as finished.
    while (process && process->state() != QProcess::NotRunning) {
        const milliseconds left = remaining(timeout, elapsed);
        // Example: with 3000 ms and Running reached after 500 ms, the next wait gets 2500 ms; a
        // negative time-out is never used up.
        if (left.count() == 0) co_return false;
        SignalWait wait(left);
        wait.on(process.data(), &QProcess::stateChanged);
        // A time-out gives false; a destroyed process counts as signalled, and the loop then sees
        // null and returns true.
        if (!co_await wait) co_return false;
    }
    co_return true;
}

Task<bool> QCoroProcess::waitForFinished(int timeout_msecs)
{
    return waitForFinished(milliseconds(timeout_msecs));
}

Task<bool> QCoroProcess::start(QIODevice::OpenMode mode, milliseconds timeout)
{
    // The start is issued synchronously, and the task reports whether Running was reached within
    // the time-out.
    static_cast<QProcess*>(mDevice.data())->start(mode);
    return waitForStarted(timeout);
}

Task<bool> QCoroProcess::start(
    const QString& program, const QStringList& arguments, QIODevice::OpenMode mode, milliseconds timeout)
{
    // The same as above, with the program and arguments given here.
    static_cast<QProcess*>(mDevice.data())->start(program, arguments, mode);
    return waitForStarted(timeout);
}

} // namespace QCoro::detail
