#pragma once

#include "core/preference_keys.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace ostrel {

// The per-user key-value store: one SQLite file (WAL) with every value cached in memory, so reads cost
// a hash lookup and each write is one durable upsert. A value stored as another type reads as absent.
class PreferenceStore {
public:
    using Value = std::variant<bool, qint64, QString, QStringList>;

    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    // Opens (creating when needed) the store file; throws AppError when it cannot be opened or read.
    // On POSIX the folder is made owner-only and the file 0600, since secrets live in it.
    static std::unique_ptr<PreferenceStore> open(const QString& filePath);
    // "$OSTREL_DATA_DIR/preferences.sqlite" when the variable is set, else the per-user data folder
    // (%APPDATA%\Ostrel on Windows, $XDG_DATA_HOME/ostrel on Linux).
    static QString defaultFilePath();

    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    bool contains(const QString& key) const { return m_cache.contains(key); }
    QStringList keys() const { return m_cache.keys(); }

    // Writes throw AppError when the file cannot be written; the cache then keeps the old value.
    void setBool(const QString& key, bool value) { write(key, Value(value)); }
    void setInt(const QString& key, qint64 value) { write(key, Value(value)); }
    void setString(const QString& key, const QString& value) { write(key, Value(value)); }
    void setStringList(const QString& key, const QStringList& value) { write(key, Value(value)); }
    void remove(const QString& key);
    void clear();

    // Typed access through the declared keys.
    template <typename T>
    std::optional<T> get(const PrefKey<T>& key) const
    {
        if constexpr (std::is_same_v<T, bool>)
            return getBool(key.key());
        else if constexpr (std::is_same_v<T, qint64>)
            return getInt(key.key());
        else if constexpr (std::is_same_v<T, QString>)
            return getString(key.key());
        else
            return getStringList(key.key());
    }
    template <typename T>
    T value(const PrefKey<T>& key) const
    {
        return get(key).value_or(key.defaultValue);
    }
    template <typename T>
    void set(const PrefKey<T>& key, const T& value)
    {
        write(key.key(), Value(value));
    }
    template <typename T>
    void remove(const PrefKey<T>& key)
    {
        remove(key.key());
    }

    const QString& filePath() const { return m_path; }

private:
    explicit PreferenceStore(QString path) : m_path(std::move(path)) {}
    void load();
    void write(const QString& key, const Value& value);
    sqlite3_stmt* prepare(const char* sql);

    QString m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_upsert = nullptr;
    sqlite3_stmt* m_delete = nullptr;
    QHash<QString, Value> m_cache;
};

} // namespace ostrel
