#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

namespace ostrel {

// A real HTTP backend on 127.0.0.1 (free port, own thread) for client tests. Replies are scripted per
// method and path: one-shot replies queue up and are used first, in order; a standing reply answers
// after them. Unscripted routes answer 404, except the device bootstrap, which hands out a token.
// Every request is logged. While a request of the program (from any of its network clients, see
// ApiHttp::newClient) to a live backend is running and the backend does not hold it, the test clock does not
// move (TestClock::advance waits for the reply to be read), from the moment the request is sent: a held reply
// is the one way to let the client's time-out run.
class LoopbackBackend {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Held until release() (or the server stops): lets a test run the client's time-out.
        bool hold = false;
        // Sends the status line and headers, then closes the connection without the promised body.
        bool drop = false;
        // The body in steps: the first goes out with the headers, each further one after a release()
        // (the server counts as holding while it waits). Lets a test show a slow but moving transfer.
        QList<QByteArray> paced;

        static Reply json(int status, const QByteArray& body) { return Reply{status, body, {}, false, false, {}}; }
        static Reply held(int status = 200, const QByteArray& body = {})
        {
            return Reply{status, body, {}, true, false, {}};
        }
        static Reply dropped() { return Reply{200, {}, {}, false, true, {}}; }
        static Reply pacedBody(int status, const QList<QByteArray>& steps)
        {
            return Reply{status, {}, {}, false, false, steps};
        }
    };

    struct Request {
        QByteArray method;
        QString path; // decoded, without the query
        QString target; // as sent: path and query, still percent-encoded
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        // Empty for multipart forms: the server splits those into `formParts`.
        QByteArray body;
        struct FormPart {
            QByteArray name;
            // As written between the quotes of the part header, escapes included.
            QByteArray fileName;
            QByteArray contentType;
            QByteArray content;
        };
        // Grouped by name (in name order); parts of one name keep the order they were sent in.
        QList<FormPart> formParts;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    };

    LoopbackBackend();
    ~LoopbackBackend();
    LoopbackBackend(const LoopbackBackend&) = delete;
    LoopbackBackend& operator=(const LoopbackBackend&) = delete;

    QString baseUrl() const;
    int port() const;

    // The standing reply of a route.
    void on(const QByteArray& method, const QString& path, Reply reply);
    // A one-shot reply, used before the standing one.
    void enqueue(const QByteArray& method, const QString& path, Reply reply);

    QList<Request> requests() const;
    QList<Request> requests(const QByteArray& method, const QString& path) const;
    int count(const QByteArray& method, const QString& path) const;
    void clearLog();

    // Requests taken in and not held whose replies the program has not read yet (nor given up on).
    int answersOnTheirWay() const;
    // Replies currently held, and letting them go.
    int heldCount() const;
    void release();

    // A base URL on which nothing listens: every connection is refused.
    static QString refusedBaseUrl();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace ostrel
