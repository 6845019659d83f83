#pragma once

#include <QString>
#include <QTemporaryDir>

namespace ostrel {

class PreferenceStore;

// A fresh preference store in a temporary folder for one test; the shared instance is forgotten
// on both ends so tests never see each other's values.
class TempPreferences {
public:
    TempPreferences();
    ~TempPreferences();

    QString dir() const { return m_dir.path(); }
    // The shared store (opened on first use).
    PreferenceStore* store();
    // Makes the shared store fail to open with `message`, as a broken disk would.
    static void makeStoreFail(const QString& message = QStringLiteral("disk I/O error"));

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

} // namespace ostrel
