/*
 * Routes log lines on two channels, either to an installed sink or to Qt's info and debug output,
 * and turns exceptions into text and stack-frame lines. errorText and stackLines rethrow the
 * stored exception to learn its type, and recordStartupFailure combines both. The AppError
 * constructor keeps the message with its UTF-8 bytes, so what() points into memory that lives as
 * long as the error. It also captures the stack.
 */
#include "core/app_log.h"

#include <QDebug>

namespace ostrel {

namespace AppLog {
namespace {
std::function<void(Channel, const QString&)>& sink()
{
    static std::function<void(Channel, const QString&)> s;
    return s;
}

// While a sink is installed it receives every line, and nothing goes to Qt's output.
void write(Channel channel, const QString& line)
{
    if (auto& s = sink()) {
        s(channel, line);
        return;
    }
    if (channel == Channel::Developer)
        qInfo().noquote() << line;
    else
        qDebug().noquote() << line;
}
} // namespace

void developer(const QString& line)
{
    write(Channel::Developer, line);
}
void debug(const QString& line)
{
    write(Channel::Debug, line);
}

// A cut that ends on the first half of a surrogate pair drops that half. Example: with maxChars 3,
// "ab" followed by a two-unit character yields "ab".
QString excerpt(const QString& text, qsizetype maxChars)
{
    QString line = text.left(maxChars);
    // Never half a character.
    if (line.size() < text.size() && !line.isEmpty() && line.back().isHighSurrogate()) line.chop(1);
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line;
}

void setSink(std::function<void(Channel, const QString&)> s)
{
    sink() = std::move(s);
}

// A null pointer and an exception of any other type give the same fallback text.
QString errorText(const std::exception_ptr& error)
{
    if (!error) return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void reportError(const std::exception_ptr& error, const QString& description)
{
    debug(QStringLiteral("Error in %1: %2").arg(description, errorText(error)));
}

QStringList stackLines(const std::exception_ptr& error)
{
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.stackTrace().frames();
    } catch (...) {
        return {};
    }
}

void recordStartupFailure(const std::exception_ptr& error)
{
    debug(QStringLiteral("Startup failure: ") + errorText(error));
    const QStringList frames = stackLines(error);
    if (frames.isEmpty()) {
        debug(QStringLiteral("(no stack trace: the error was not raised with one)"));
        return;
    }
    for (const QString& frame : frames) debug(frame);
}

} // namespace AppLog

// Out of line, so the frames skipped when capturing are exactly this constructor's.
AppError::AppError(QString message)
    : m_message(std::move(message)),
      m_utf8(m_message.toUtf8()),
      m_stack(StackTrace::capture(1))
{}

} // namespace ostrel
