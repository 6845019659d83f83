/*
 * Implements WindowsIo, through which the Windows controller runs system programs, reads
 * environment values and standard folders, inspects folders on disk and calls the host's usage
 * channel. On Windows, bare program names resolve only to fixed places under the system and
 * Windows folders read from the OS; elsewhere they resolve on PATH. run then starts the program
 * and waits for it under a time limit. callUsageChannel sends a method over the engine messenger,
 * or a test one, and turns the reply map into JSON through the mutually recursive toJson,
 * toJsonObject and keyText. Folder checks use std::filesystem and throw AppError when the file
 * system cannot answer.
 */
#include "services/windows_io.h"

#include "core/app_log.h"
#include "core/async.h"
#include "core/engine_binding.h"
#include "method_channel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QCoro/QCoroProcess>
#include <filesystem>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ostrel {

namespace {
// Function-local static holding the test override; read on every instance() call.
WindowsIo*& override()
{
    static WindowsIo* io = nullptr;
    return io;
}

#ifdef Q_OS_WIN
QString systemFolder()
{
    wchar_t buffer[MAX_PATH];
    // GetSystemDirectoryW returns 0 on failure and a length of at least MAX_PATH when the buffer
    // is too small. Both give an empty folder, so every program under it resolves to nothing.
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return QString::fromWCharArray(buffer, static_cast<qsizetype>(length));
}

QString windowsFolder()
{
    wchar_t buffer[MAX_PATH];
    // Same contract as systemFolder, for the Windows folder that explorer.exe is taken from.
    const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return QString::fromWCharArray(buffer, static_cast<qsizetype>(length));
}
#endif

// The test messenger; while it is null, callUsageChannel uses the engine's own.
engine::BinaryMessenger*& messengerOverride()
{
    static engine::BinaryMessenger* messenger = nullptr;
    return messenger;
}

// The host's usage channel; the app names it itself since it never includes host code.
constexpr const char* kUsageChannelName = "ostrel/windows_usage";

// Declared ahead because toJsonObject and toJson call each other for nested maps.
QJsonValue toJson(const engine::EncodableValue& value);

// Map keys become JSON keys: strings unchanged, integers and doubles as decimal text (key 7
// becomes "7"), and booleans as "true" or "false". Any other key type gives an empty key, and
// QJsonObject::insert then lets a later such key overwrite an earlier one.
QString keyText(const engine::EncodableValue& key)
{
    if (const auto* text = key.getIf<std::string>()) return QString::fromStdString(*text);
    if (key.is<int32_t>() || key.is<int64_t>()) return QString::number(key.asInt64());
    if (const auto* number = key.getIf<double>()) return QString::number(*number);
    if (const auto* flag = key.getIf<bool>()) return *flag ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QJsonObject toJsonObject(const engine::EncodableMap& map)
{
    QJsonObject object;
    for (const auto& [key, entry] : map) object.insert(keyText(key), toJson(entry));
    return object;
}

QJsonValue toJson(const engine::EncodableValue& value)
{
    // bool is tested first; integers of either width become qint64.
    if (const auto* flag = value.getIf<bool>()) return *flag;
    if (value.is<int32_t>() || value.is<int64_t>()) return qint64(value.asInt64());
    if (const auto* number = value.getIf<double>()) return *number;
    if (const auto* text = value.getIf<std::string>()) return QString::fromStdString(*text);
    // A byte list becomes Base64 text, so binary data survives as a string; a list recurses item
    // by item, and any unrecognised value becomes JSON null.
    if (const auto* bytes = value.getIf<engine::ByteList>())
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())).toBase64());
    if (const auto* list = value.getIf<engine::EncodableList>()) {
        QJsonArray array;
        for (const auto& item : *list) array.append(toJson(item));
        return array;
    }
    if (const auto* map = value.getIf<engine::EncodableMap>()) return toJsonObject(*map);
    return QJsonValue::Null;
}
} // namespace

WindowsIo& WindowsIo::instance()
{
    static WindowsIo real;
    return override() ? *override() : real;
}

void WindowsIo::setInstanceForTests(WindowsIo* io)
{
    override() = io;
}

QString WindowsIo::systemProgramPath(const QString& name, const QString& systemFolder, const QString& windowsFolder)
{
    // The name is trimmed and lowercased before matching, so " Reg.EXE" matches. The folder is
    // trimmed and joined with the relative path, then given native separators: on Windows,
    // "C:\Windows\System32" with "reg.exe" gives "C:\Windows\System32\reg.exe".
    const QString program = name.trimmed().toLower();
    auto under = [](const QString& folder, const QString& relative) {
        if (folder.trimmed().isEmpty()) return QString();
        return QDir::toNativeSeparators(QDir(folder.trimmed()).filePath(relative));
    };
    if (program == QLatin1String("powershell.exe"))
        return under(systemFolder, QStringLiteral("WindowsPowerShell/v1.0/powershell.exe"));
    if (program == QLatin1String("explorer.exe")) return under(windowsFolder, program);
    static const QStringList inSystemFolder{QStringLiteral("schtasks.exe"), QStringLiteral("reg.exe"),
        QStringLiteral("taskkill.exe"), QStringLiteral("rundll32.exe"), QStringLiteral("calc.exe")};
    if (inSystemFolder.contains(program)) return under(systemFolder, program);
    // Any other name, such as "cmd.exe", has no fixed location and resolves to nothing.
    return {};
}

QString WindowsIo::resolveProgram(const QString& program) const
{
    if (program.isEmpty()) return {};
    if (program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
#ifdef Q_OS_WIN
    const QString path = systemProgramPath(program, systemFolder(), windowsFolder());
    // The computed path must also exist as a file; otherwise the program counts as absent and run
    // reports started false.
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
#else
    return QStandardPaths::findExecutable(program);
#endif
}

QCoro::Task<ProcessResult> WindowsIo::run(QString program, QStringList arguments, int timeoutMs)
{
    ProcessResult result;
    const QString path = resolveProgram(program);
    if (path.isEmpty()) co_return result;

    auto process = std::make_unique<QProcess>();
    process->setProgram(path);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    auto coro = qCoro(process.get());
    // The same timeoutMs bounds starting and then running, so the total wait can reach twice it.
    const bool started = co_await coro.start(QIODevice::ReadOnly, std::chrono::milliseconds(timeoutMs));
    if (!started) co_return result;
    result.started = true;
    const bool finished = co_await coro.waitForFinished(std::chrono::milliseconds(timeoutMs));
    if (!finished) {
        result.timedOut = true;
        process->kill();
        // Gives the killed process up to one second to end; output is not read, so a timed-out
        // result carries none.
        process->waitForFinished(1000);
        co_return result;
    }
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    // A crash yields -1 in place of the process's exit code, keeping succeeded() false.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    co_return result;
}

bool WindowsIo::startDetached(QString program, QStringList arguments)
{
    const QString path = resolveProgram(program);
    if (path.isEmpty()) return false;
    return QProcess::startDetached(path, arguments);
}

QString WindowsIo::environment(const QString& name) const
{
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

void WindowsIo::setMessengerForTests(engine::BinaryMessenger* messenger)
{
    messengerOverride() = messenger;
}

QCoro::Task<std::optional<QJsonObject>> WindowsIo::callUsageChannel(QString method)
{
    // A test messenger takes precedence; with neither, the call ends at once with nothing.
    engine::BinaryMessenger* messenger = messengerOverride() ? messengerOverride() : EngineBinding::messenger();
    if (!messenger) co_return std::nullopt;
    // The completer is copied into the reply callback while the coroutine awaits its future, so
    // the coroutine resumes only after the callback completes it.
    Async::Completer<std::optional<QJsonObject>> reply;
    engine::MethodChannel channel(messenger, kUsageChannelName);
    channel.invokeMethod(
        method.toStdString(), {}, [reply](const engine::StandardMethodCodec::Envelope& envelope) mutable {
            using Kind = engine::StandardMethodCodec::Envelope::Kind;
            const auto* map = envelope.result.getIf<engine::EncodableMap>();
            // Any non-success envelope, a result that is not a map, and an empty map all complete
            // with nullopt, so callers cannot tell these cases apart.
            if (envelope.kind != Kind::Success || !map || map->empty()) {
                reply.complete(std::nullopt);
                return;
            }
            reply.complete(toJsonObject(*map));
        });
    co_return co_await reply.future();
}

QString WindowsIo::userDataFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString WindowsIo::picturesFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QString WindowsIo::executablePath() const
{
    return QCoreApplication::applicationFilePath();
}

bool WindowsIo::folderExists(const QString& path) const
{
    std::error_code error;
    // With an error_code, status does not throw. A missing path reports not_found, and that is
    // tested before the error so it yields false, not an exception.
    const auto status = std::filesystem::status(QFileInfo(path).filesystemFilePath(), error);
    if (status.type() == std::filesystem::file_type::not_found) return false;
    if (error)
        throw AppError(
            QStringLiteral("Exists failed, path = '%1' (%2)").arg(path, QString::fromStdString(error.message())));
    // An existing file or any other non-folder entry gives false.
    return status.type() == std::filesystem::file_type::directory;
}

QStringList WindowsIo::listFilesRecursively(const QString& folder) const
{
    namespace fs = std::filesystem;
    // Builds the error without throwing it; an empty `where` means the iterator as a whole failed,
    // and the requested folder is named instead.
    const auto fail = [&folder](const fs::path& where, const std::error_code& error) {
        const QString at = where.empty() ? folder : QFileInfo(where).filePath();
        return AppError(QStringLiteral("Directory listing failed, path = '%1' (%2)")
                            .arg(QDir::toNativeSeparators(at), QString::fromStdString(error.message())));
    };
    std::error_code error;
    // Built with an error_code so a folder that cannot be opened is reported through `error`, not
    // by the iterator throwing.
    fs::recursive_directory_iterator it(QFileInfo(folder).filesystemFilePath(), fs::directory_options::none, error);
    if (error) throw fail({}, error);
    QStringList files;
    // increment(error) records failure in `error`, which the next pass checks first. An error from
    // the increment that ends the loop is caught by the check after it.
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) throw fail({}, error);
        const fs::directory_entry& entry = *it;
        // Not followed: a link to a folder is neither listed nor entered.
        if (entry.is_symlink(error)) {
            if (!entry.is_directory(error)) files << QDir::toNativeSeparators(QFileInfo(entry.path()).filePath());
            it.disable_recursion_pending();
            error.clear();
            continue;
        }
        // Folders themselves are not listed; the iterator enters them on the next increment.
        if (entry.is_directory(error)) continue;
        // A failed is_directory check returned false and set `error`, so it is thrown here, naming
        // that entry.
        if (error) throw fail(entry.path(), error);
        files << QDir::toNativeSeparators(QFileInfo(entry.path()).filePath());
    }
    if (error) throw fail({}, error);
    return files;
}

} // namespace ostrel
