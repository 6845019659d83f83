/*
 * Resolves the engine's file locations from one data folder, made absolute at construction. Each
 * path joins a fixed name onto that folder, and besideExecutable chooses the folder from an
 * environment variable or the program's directory.
 */
#include "qt/engine_project.h"

#include <QCoreApplication>
#include <QDir>

namespace engine {

// A relative folder is resolved against the working directory at the time of construction.
EngineProject::EngineProject(const QString& dataFolder) : m_data(QDir(dataFolder).absolutePath())
{}

QString EngineProject::applicationLibraryPath() const
{
#ifdef Q_OS_WIN
    return QDir(m_data).filePath(QStringLiteral("app.dll"));
#else
    return QDir(m_data).filePath(QStringLiteral("libapp.so"));
#endif
}

QString EngineProject::unicodeDataPath() const
{
    return QDir(m_data).filePath(QStringLiteral("icudtl.dat"));
}

QString EngineProject::assetsPath() const
{
    return QDir(m_data).filePath(QStringLiteral("assets"));
}

EngineProject EngineProject::besideExecutable()
{
    const QString overrideDir = qEnvironmentVariable("OSTREL_ENGINE_DATA");
    // An empty variable counts as unset.
    if (!overrideDir.isEmpty()) return EngineProject(overrideDir);
    return EngineProject(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data")));
}

} // namespace engine
