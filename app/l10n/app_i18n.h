#pragma once

#include "core/value_notifier.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace ostrel {

// Every visible text of the application in the current language.
class AppI18n {
public:
    // Language code → key → text.
    using Texts = QHash<QString, QHash<QString, QString>>;

    // The current language code; "en" until the launch gate resolves it.
    static ValueNotifier<QString>& languageCode();

    static QString t(const QString& key);
    // t(key), then each "{name}" replaced by its value, in the order given.
    static QString tf(const QString& key, const QList<QPair<QString, QString>>& values);

    // The thirty languages in display order: code and the language's own name.
    static const QList<QPair<QString, QString>>& supportedLanguages();
    static bool isSupported(const QString& code);
    static bool isRtlLanguage(const QString& code);
    static QString backendLanguageValue(const QString& code);
    static QString themePresetLabel(const QString& presetId);
    // The founder story's title and subtitle in a language (lower-cased; any other code gives English).
    static QString founderStoryTitle(const QString& code);
    static QString founderStorySubtitle(const QString& code);

    // The four translation tables in the order t() consults them, loaded once from the
    // application's resources.
    static const Texts& dashboardTexts();
    static const Texts& desktopTexts();
    static const Texts& supplementTexts();
    // Every language's main table. The running program reads a language's main table only when it
    // is first shown; this reads them all, for checks.
    static const Texts& mainTexts();
};

// The screens' shorthand: a text of the language in force by a key written as a literal.
inline QString t(const char* key)
{
    return AppI18n::t(QString::fromLatin1(key));
}
inline QString tf(const char* key, const QList<QPair<QString, QString>>& values)
{
    return AppI18n::tf(QString::fromLatin1(key), values);
}

} // namespace ostrel
