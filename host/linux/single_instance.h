#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running program per user. The first instance listens on a per-user local socket; a later one
// asks it to restore its window and ends.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Primary, AskedRunningInstance, Unavailable };

    // `socketPath` empty: defaultSocketPath().
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    Outcome claim();
    QString socketPath() const { return m_path; }

    // $XDG_RUNTIME_DIR/ostrel.instance (a folder only the user can enter), else one per user id in the
    // temporary folder.
    static QString defaultSocketPath();

signals:
    void restoreRequested();

private:
    void onConnection();

    QString m_path;
    QLocalServer* m_server = nullptr;
};
