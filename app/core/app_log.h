#pragma once

#include "core/stack_trace.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

namespace ostrel {

// Diagnostics. There is no log file: developer lines ("Trace label=", "FramePerf frames=" …) go to the
// developer log, failures ("Startup failure: " …) to the debug output. Tests install a sink to read them.
namespace AppLog {

enum class Channel { Developer, Debug };

void developer(const QString& line);
void debug(const QString& line);

// Replaces the default sink (qInfo/qDebug); pass an empty function to restore it.
void setSink(std::function<void(Channel, const QString&)> sink);

// Text that came from outside (a reply body, a server's "detail") as a log line may carry it: line
// breaks and other control characters become blanks and it is cut to `maxChars`, so a server can neither
// flood the log nor forge lines in it.
inline constexpr qsizetype kExcerptChars = 300;
QString excerpt(const QString& text, qsizetype maxChars = kExcerptChars);

// The text of an exception: our own errors give their message, others their what().
QString errorText(const std::exception_ptr& error);

// Error reporter for failures outside a view: "<description>: <error>" plus the stack it has.
void reportError(const std::exception_ptr& error, const QString& description);

// "Startup failure: " and the error's text, then the stack where it was raised, one frame a line;
// used by the start-up guard and for every error that escapes work nobody awaits.
void recordStartupFailure(const std::exception_ptr& error);

// The stack an error carries as lines ("#0 …"); empty for errors raised outside this program's code.
QStringList stackLines(const std::exception_ptr& error);

} // namespace AppLog

// Base of the application's own failures: a message text that screens may show, and the stack where
// it was raised (the failure log writes it).
class AppError : public std::exception {
public:
    explicit AppError(QString message);
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }
    const StackTrace& stackTrace() const { return m_stack; }

private:
    QString m_message;
    QByteArray m_utf8;
    StackTrace m_stack;
};

} // namespace ostrel
