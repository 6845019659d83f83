#pragma once

#include <QString>
#include <QStringList>

namespace ostrel {

// The founder story in one language.
struct FounderStoryContent {
    QString title;
    QString subtitle;
    QStringList paragraphs;
    QString signature; // two lines: a closing phrase with a comma, then the name
};

namespace FounderStory {

// The languages that have their own story; any other code (pt-BR included) reads the English one.
const QStringList& storyLanguages();

// The story of a language: title and subtitle from AppI18n, paragraphs and signature from the
// language's story file (":/l10n/founder/<code>.json"). A language whose file is missing or malformed
// reads the English paragraphs. Never fails.
FounderStoryContent founderStoryForLanguage(const QString& code);

// Tests: read story files from `dir` instead of the resources (empty restores the resources).
void setDataDirForTests(const QString& dir);

} // namespace FounderStory

} // namespace ostrel
