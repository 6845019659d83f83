/*
 * Loads the translation JSON compiled into resources and turns it into nested string hashes.
 * readObject opens and parses one file, tableOf keeps its string values, and readLanguages builds
 * one table per language code. The constructor reads the three multi-language files and the
 * English main table. loadMain reads other languages on demand and records every code it tried.
 * presetNames reads its file on first call. A missing or unreadable file is logged at debug level
 * and yields empty data, never an exception.
 */
#include "l10n/translation_tables.h"

#include "core/app_log.h"
#include "l10n/app_i18n.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// The tables live in a static library, whose resource registration a linker may drop.
static void initTranslationResources()
{
    Q_INIT_RESOURCE(l10n);
}

namespace ostrel {

namespace {

const QString kEnglish = QStringLiteral("en");

QJsonObject readObject(const QString& path)
{
    // The static initializer runs the resource registration once, on the first call, before any
    // file is opened. The comma expression supplies the bool it stores.
    static const bool resourcesReady = (initTranslationResources(), true);
    Q_UNUSED(resourcesReady);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        AppLog::debug(QStringLiteral("Translation table missing: %1").arg(path));
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A parse error and a valid document whose top level is not an object are both treated as
    // unreadable.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        AppLog::debug(QStringLiteral("Translation table unreadable: %1 (%2)").arg(path, error.errorString()));
        return {};
    }
    return document.object();
}

TranslationTables::Table tableOf(const QJsonObject& entries)
{
    TranslationTables::Table table;
    table.reserve(entries.size());
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        // Values that are not strings, such as numbers, null or nested objects, are dropped
        // without a log.
        if (entry.value().isString()) table.insert(entry.key(), entry.value().toString());
    }
    return table;
}

// A file of several languages: {"<code>": {"<key>": "<text>", …}, …}.
TranslationTables::Texts readLanguages(const QString& path)
{
    const QJsonObject languages = readObject(path);
    TranslationTables::Texts texts;
    texts.reserve(languages.size());
    for (auto language = languages.begin(); language != languages.end(); ++language) {
        // A language whose value is not an object still gets a key, holding an empty table.
        texts.insert(language.key(), tableOf(language.value().toObject()));
    }
    return texts;
}

QString mainPath(const QString& code)
{
    // Example: "de" gives ":/l10n/main/de.json".
    return QStringLiteral(":/l10n/main/") + code + QStringLiteral(".json");
}

} // namespace

TranslationTables::TranslationTables()
    : m_dashboard(readLanguages(QStringLiteral(":/l10n/dashboard.json"))),
      m_desktop(readLanguages(QStringLiteral(":/l10n/desktop.json"))),
      m_supplement(readLanguages(QStringLiteral(":/l10n/supplement.json")))
{
    loadMain(kEnglish);
}

void TranslationTables::loadMain(const QString& code)
{
    if (m_mainTried.contains(code) || !AppI18n::isSupported(code)) return;
    // The code is recorded before the existence check, so a missing file is not looked up again.
    // Unsupported codes return before this point and are never recorded.
    m_mainTried.insert(code);
    const QString path = mainPath(code);
    if (!QFile::exists(path)) return; // a language without its own main table reads English
    // An unreadable file still inserts an empty table, so main() returns a non-null pointer to an
    // empty table for it.
    m_main.insert(code, tableOf(readObject(path)));
}

const TranslationTables::Table* TranslationTables::main(const QString& code) const
{
    const auto found = m_main.constFind(code);
    // The pointer addresses storage inside m_main, which a later insert may move.
    return found == m_main.cend() ? nullptr : &found.value();
}

const TranslationTables::Texts& TranslationTables::allMain()
{
    // Codes already tried are skipped inside loadMain, so repeated calls do not reread files.
    for (const auto& language : AppI18n::supportedLanguages()) loadMain(language.first);
    return m_main;
}

const TranslationTables::Texts& TranslationTables::presetNames()
{
    // A flag rather than an emptiness test, so a missing or empty presets file is read only once.
    if (!m_presetNamesRead) {
        m_presetNamesRead = true;
        m_presetNames = readLanguages(QStringLiteral(":/l10n/theme_presets.json"));
    }
    return m_presetNames;
}

} // namespace ostrel
