#pragma once

#include <QString>
#include <QStringList>

namespace ostrel {

// Start with Windows (the current user's Run key) and exporting images to the Pictures folder.
namespace WindowsStartupExport {

inline constexpr int kRegTimeoutMs = 15'000;

// The Run value's data: the path in double quotes, inner quotes escaped with a backslash.
QString quotedExecutablePath(const QString& path);
QStringList addRunValueArguments(const QString& quotedPath);
QStringList deleteRunValueArguments();
// Whether reg.exe's words say the value to delete was not there.
bool isAlreadyAbsentReply(const QByteArray& standardOutput, const QByteArray& standardError);

// A file name Windows accepts: forbidden and control characters replaced, blanks squeezed, leading
// dots removed, "ostrel-card.png" when nothing is left, ".png" added without a short extension.
QString safeExportFileName(const QString& name);
// "<USERPROFILE>\Pictures\Ostrel", else the user's own Pictures (or data) folder with "Ostrel".
QString defaultPicturesDirectory();

} // namespace WindowsStartupExport

} // namespace ostrel
