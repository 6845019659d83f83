/*
 * Keeps per-user preferences in one SQLite table and mirrors every row in an in-memory hash. open
 * creates the folder, opens the file in WAL mode, creates the table, prepares the reusable upsert
 * and delete statements, and then calls load to fill the cache. After that, the getters read only
 * the cache. write, remove and clear change the file first and touch the cache only after the
 * statement succeeds, so a thrown AppError leaves the cache matching the file. Each row carries a
 * kind number that load maps back to one variant alternative.
 */
#include "core/preference_store.h"

#include "core/app_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <sqlite3.h>

namespace ostrel {

namespace {
// These numbers are written to the kind column of existing files, so renumbering them would make
// stored rows load as another type or be dropped.
enum Kind { KindBool = 1, KindInt = 2, KindString = 3, KindStringList = 4 };

QString sqliteError(sqlite3* db, const QString& what)
{
    return QStringLiteral("Preference store: %1 failed (%2)").arg(what, QString::fromUtf8(sqlite3_errmsg(db)));
}

QString encodeList(const QStringList& list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

// Returns nullopt unless the text is a JSON array holding only strings; for example, ["a",1] fails
// on its second element, so load skips that row instead of keeping a partial list.
std::optional<QStringList> decodeList(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray()) return std::nullopt;
    QStringList out;
    for (const auto& v : doc.array()) {
        if (!v.isString()) return std::nullopt;
        out << v.toString();
    }
    return out;
}

// The folder also gets the owner execute bit so the owner can enter it (0700), while the file gets
// 0600; a failed setPermissions does not stop open.
void restrictToOwner(const QString& path, bool directory)
{
#ifndef Q_OS_WIN
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (directory) perms |= QFile::ExeOwner;
    QFile::setPermissions(path, perms);
#else
    Q_UNUSED(path);
    Q_UNUSED(directory);
#endif
}
} // namespace

// Statements are finalized before the connection is closed, and finalizing a null statement does
// nothing, so this also runs cleanly when open threw before preparing them.
PreferenceStore::~PreferenceStore()
{
    sqlite3_finalize(m_upsert);
    sqlite3_finalize(m_delete);
    if (m_db) sqlite3_close(m_db);
}

QString PreferenceStore::defaultFilePath()
{
    // An empty OSTREL_DATA_DIR counts as unset and falls through to the platform folder.
    const QString overrideDir = qEnvironmentVariable("OSTREL_DATA_DIR");
    if (!overrideDir.isEmpty()) return QDir(overrideDir).filePath(QStringLiteral("preferences.sqlite"));
#ifdef Q_OS_WIN
    const QString base = qEnvironmentVariable("APPDATA", QDir::homePath());
    return QDir(base).filePath(QStringLiteral("Ostrel/preferences.sqlite"));
#else
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty()) base = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir(base).filePath(QStringLiteral("ostrel/preferences.sqlite"));
#endif
}

std::unique_ptr<PreferenceStore> PreferenceStore::open(const QString& filePath)
{
    const QFileInfo info(filePath);
    const QString dir = info.absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dir)) throw AppError(QStringLiteral("Preference store: cannot create folder %1").arg(dir));
    restrictToOwner(dir, true);

    // Held in a unique_ptr so that any throw below runs the destructor, which closes whatever
    // handle sqlite3_open_v2 left in m_db; that handle also lets sqliteError report why opening
    // failed.
    std::unique_ptr<PreferenceStore> store(new PreferenceStore(info.absoluteFilePath()));
    const QByteArray path = store->m_path.toUtf8();
    if (sqlite3_open_v2(
            path.constData(), &store->m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        throw AppError(sqliteError(store->m_db, QStringLiteral("open")));
    // Called after opening because the file may only now have been created.
    restrictToOwner(store->m_path, false);
    // Another connection holding a lock makes calls wait up to 2000 ms before failing with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(store->m_db, 2000);

    // The value column has no declared type, so it keeps integers or text exactly as write binds
    // them; WITHOUT ROWID stores rows directly by key.
    const char* setup = "PRAGMA journal_mode=WAL;"
                        "PRAGMA synchronous=NORMAL;"
                        "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, "
                        "value) WITHOUT ROWID;";
    char* message = nullptr;
    if (sqlite3_exec(store->m_db, setup, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : "unknown");
        sqlite3_free(message);
        throw AppError(QStringLiteral("Preference store: setup failed (%1)").arg(text));
    }
    store->m_upsert = store->prepare("INSERT INTO prefs(key, kind, value) VALUES(?1, ?2, ?3) "
                                     "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value");
    store->m_delete = store->prepare("DELETE FROM prefs WHERE key = ?1");
    store->load();
    return store;
}

sqlite3_stmt* PreferenceStore::prepare(const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    // SQLITE_PREPARE_PERSISTENT marks the statement as long-lived; the upsert and delete are
    // reused for every write and remove.
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        throw AppError(sqliteError(m_db, QStringLiteral("prepare")));
    return stmt;
}

void PreferenceStore::load()
{
    // The loop ends on the first result that is not a row; the statement is finalized before the
    // error check so a failed read does not leave it open.
    sqlite3_stmt* stmt = prepare("SELECT key, kind, value FROM prefs");
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const QString key = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        const int kind = sqlite3_column_int(stmt, 1);
        switch (kind) {
        case KindBool:
            m_cache.insert(key, Value(sqlite3_column_int64(stmt, 2) != 0));
            break;
        case KindInt:
            m_cache.insert(key, Value(static_cast<qint64>(sqlite3_column_int64(stmt, 2))));
            break;
        case KindString: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
            // The byte count is taken after sqlite3_column_text, and the explicit length keeps the
            // whole stored text even if it contains a NUL byte.
            m_cache.insert(key, Value(QString::fromUtf8(text ? text : "", sqlite3_column_bytes(stmt, 2))));
            break;
        }
        case KindStringList: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
            if (auto list = decodeList(QString::fromUtf8(text ? text : "", sqlite3_column_bytes(stmt, 2))))
                m_cache.insert(key, Value(*list));
            break;
        }
        default:
            break; // unknown kinds count as absent
        }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw AppError(sqliteError(m_db, QStringLiteral("read")));
}

void PreferenceStore::write(const QString& key, const Value& value)
{
    // The cache mirrors the file, so an equal value is already stored: the sampler sets several keys on
    // every tick that rarely change, and each skipped write saves a transaction.
    if (const auto cached = m_cache.constFind(key); cached != m_cache.cend() && *cached == value) return;
    const QByteArray k = key.toUtf8();
    // Clearing any earlier state before binding lets a statement left mid-step by an earlier
    // failure be reused.
    sqlite3_reset(m_upsert);
    sqlite3_bind_text(m_upsert, 1, k.constData(), k.size(), SQLITE_TRANSIENT);
    // Declared outside the branches so its buffer outlives sqlite3_step below, because
    // SQLITE_STATIC makes SQLite use the bytes without copying them.
    QByteArray text;
    if (const bool* b = std::get_if<bool>(&value)) {
        sqlite3_bind_int(m_upsert, 2, KindBool);
        sqlite3_bind_int64(m_upsert, 3, *b ? 1 : 0);
    } else if (const qint64* i = std::get_if<qint64>(&value)) {
        sqlite3_bind_int(m_upsert, 2, KindInt);
        sqlite3_bind_int64(m_upsert, 3, *i);
    } else if (const QString* s = std::get_if<QString>(&value)) {
        text = s->toUtf8();
        sqlite3_bind_int(m_upsert, 2, KindString);
        sqlite3_bind_text(m_upsert, 3, text.constData(), text.size(), SQLITE_STATIC);
    } else {
        // QStringList is the only alternative left, so std::get cannot fail here.
        text = encodeList(std::get<QStringList>(value)).toUtf8();
        sqlite3_bind_int(m_upsert, 2, KindStringList);
        sqlite3_bind_text(m_upsert, 3, text.constData(), text.size(), SQLITE_STATIC);
    }
    const int rc = sqlite3_step(m_upsert);
    sqlite3_reset(m_upsert);
    // Drops the bindings that still point into text, which is destroyed when this method returns.
    sqlite3_clear_bindings(m_upsert);
    if (rc != SQLITE_DONE) throw AppError(sqliteError(m_db, QStringLiteral("write of \"%1\"").arg(key)));
    // Reached only after the upsert succeeded, which keeps the cache equal to the file.
    m_cache.insert(key, value);
}

void PreferenceStore::remove(const QString& key)
{
    // The cache mirrors the file, so a key missing here has no row and the delete is skipped.
    if (!m_cache.contains(key)) return;
    const QByteArray k = key.toUtf8();
    sqlite3_reset(m_delete);
    sqlite3_bind_text(m_delete, 1, k.constData(), k.size(), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(m_delete);
    sqlite3_reset(m_delete);
    if (rc != SQLITE_DONE) throw AppError(sqliteError(m_db, QStringLiteral("remove of \"%1\"").arg(key)));
    m_cache.remove(key);
}

void PreferenceStore::clear()
{
    // Removes every row in one statement; the cache is emptied only if this succeeds.
    if (sqlite3_exec(m_db, "DELETE FROM prefs", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw AppError(sqliteError(m_db, QStringLiteral("clear")));
    m_cache.clear();
}

// A missing key and a key stored as another type both give nullopt; for example, after setInt("x",
// 1), getBool("x") returns nullopt.
std::optional<bool> PreferenceStore::getBool(const QString& key) const
{
    auto it = m_cache.constFind(key);
    if (it == m_cache.cend()) return std::nullopt;
    if (const bool* b = std::get_if<bool>(&*it)) return *b;
    return std::nullopt;
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const
{
    auto it = m_cache.constFind(key);
    if (it == m_cache.cend()) return std::nullopt;
    if (const qint64* i = std::get_if<qint64>(&*it)) return *i;
    return std::nullopt;
}

std::optional<QString> PreferenceStore::getString(const QString& key) const
{
    auto it = m_cache.constFind(key);
    if (it == m_cache.cend()) return std::nullopt;
    if (const QString* s = std::get_if<QString>(&*it)) return *s;
    return std::nullopt;
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const
{
    auto it = m_cache.constFind(key);
    if (it == m_cache.cend()) return std::nullopt;
    if (const QStringList* l = std::get_if<QStringList>(&*it)) return *l;
    return std::nullopt;
}

} // namespace ostrel
