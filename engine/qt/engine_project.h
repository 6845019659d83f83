#pragma once

#include <QString>
#include <QStringList>

namespace engine {

// Where the engine finds what it runs: all under the data folder beside the program.
class EngineProject {
public:
    explicit EngineProject(const QString& dataFolder);

    QString dataFolder() const { return m_data; }
    QString applicationLibraryPath() const; // data/libapp.so (data/app.dll on Windows)
    QString unicodeDataPath() const; // data/icudtl.dat
    QString assetsPath() const; // data/assets
    void setArguments(const QStringList& arguments) { m_arguments = arguments; }
    const QStringList& arguments() const { return m_arguments; }

    // The data folder beside the running program, or $OSTREL_ENGINE_DATA when that is set.
    static EngineProject besideExecutable();

private:
    QString m_data;
    QStringList m_arguments;
};

} // namespace engine
