/*
 * Builds the reg.exe argument lists that add and delete the current user's Run value, and reads
 * reg.exe's reply text to tell an already-missing value apart from other failures. It also shapes
 * export file names and picks the folder they go to. Callers pass the executable path through
 * quotedExecutablePath before addRunValueArguments. No state is kept apart from the fixed key
 * path.
 */
#include "services/platform/windows_startup_export.h"

#include "services/platform/windows_shell_text.h"
#include "services/windows_io.h"

#include <QRegularExpression>

namespace ostrel::WindowsStartupExport {

namespace {
// Under HKCU, so only the current user's start-up list is touched, which needs no administrator
// rights.
const QString kRunKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString quotedExecutablePath(const QString& path)
{
    QString escaped = path;
    // For example, C:\a"b becomes "C:\a\"b", the outer quotes added after escaping.
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QStringList addRunValueArguments(const QString& quotedPath)
{
    // /f overwrites an existing value without asking, so enabling twice just rewrites the same
    // data.
    return {QStringLiteral("ADD"), kRunKey, QStringLiteral("/v"), QStringLiteral("Ostrel"), QStringLiteral("/t"),
        QStringLiteral("REG_SZ"), QStringLiteral("/d"), quotedPath, QStringLiteral("/f")};
}

QStringList deleteRunValueArguments()
{
    // /f skips the yes/no prompt that a delete would otherwise wait on.
    return {QStringLiteral("DELETE"), kRunKey, QStringLiteral("/v"), QStringLiteral("Ostrel"), QStringLiteral("/f")};
}

bool isAlreadyAbsentReply(const QByteArray& standardOutput, const QByteArray& standardError)
{
    // Both streams are joined and lower-cased, so the phrase is found whichever stream reg.exe
    // used and however it is capitalised.
    const QString text
        = (QString::fromLocal8Bit(standardOutput) + QLatin1Char(' ') + QString::fromLocal8Bit(standardError)).toLower();
    return text.contains(QLatin1String("unable to find")) || text.contains(QLatin1String("cannot find"))
        || text.contains(QLatin1String("was unable to find"));
}

QString safeExportFileName(const QString& name)
{
    QString cleaned = name.trimmed();
    for (QChar& c : cleaned) {
        // Control characters below 0x20 and the nine characters Windows forbids in names each
        // become "_". For example, "a/b:c" gives "a_b_c".
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c)) c = QLatin1Char('_');
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    cleaned = cleaned.replace(blanks, QStringLiteral(" ")).trimmed();
    qsizetype dots = 0;
    while (dots < cleaned.size() && cleaned.at(dots) == QLatin1Char('.')) ++dots;
    cleaned = cleaned.mid(dots);
    if (cleaned.isEmpty()) return QStringLiteral("ostrel-card.png");
    static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z0-9]{1,8}$"));
    // A final dot followed by 1 to 8 letters or digits counts as an extension. "card.jpeg" stays
    // as it is, while "card.v1-final" becomes "card.v1-final.png".
    if (!extension.match(cleaned).hasMatch()) cleaned += QStringLiteral(".png");
    return cleaned;
}

QString defaultPicturesDirectory()
{
    const WindowsIo& io = WindowsIo::instance();
    // USERPROFILE is trimmed, and when it is set the folder under its Pictures folder is used.
    const QString profile = io.environment(QStringLiteral("USERPROFILE")).trimmed();
    if (!profile.isEmpty())
        return WindowsShellText::joinPath(
            WindowsShellText::joinPath(profile, QStringLiteral("Pictures")), QStringLiteral("Ostrel"));
    // Not the shared temporary folder: another user could plant or read files there.
    QString base = io.picturesFolder();
    // When no Pictures folder is known, the user data folder is used instead.
    if (base.isEmpty()) base = io.userDataFolder();
    return WindowsShellText::joinPath(base, QStringLiteral("Ostrel"));
}

} // namespace ostrel::WindowsStartupExport
