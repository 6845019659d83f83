#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace ostrel {

// The translation data compiled in as resources. The three small tables and the English main table are
// read when the object is made; another language's main table only when it is first asked for, so start-up
// parses English and the current language rather than all thirty.
class TranslationTables {
public:
    using Table = QHash<QString, QString>;
    // Language code → key → text.
    using Texts = QHash<QString, Table>;

    TranslationTables();

    const Texts& dashboard() const { return m_dashboard; }
    const Texts& desktop() const { return m_desktop; }
    const Texts& supplement() const { return m_supplement; }

    // Reads the main table of a language if it has one and it is not read yet. Only the exact codes of the
    // supported languages have one, so a code from outside never names a resource.
    void loadMain(const QString& code);
    // The main table of a language already loaded, or null. Pointers stay valid until the next load.
    const Table* main(const QString& code) const;
    // Every language's main table (reads all that are not read yet): for checks, not for the running program.
    const Texts& allMain();

    // The built-in names of the theme presets that have no key in the tables: language code → preset id →
    // name; "en" holds the names every other code shows. Read on first use.
    const Texts& presetNames();

private:
    Texts m_dashboard;
    Texts m_desktop;
    Texts m_supplement;
    Texts m_main;
    QSet<QString> m_mainTried;
    Texts m_presetNames;
    bool m_presetNamesRead = false;
};

} // namespace ostrel
