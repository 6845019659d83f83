/*
 * Builds a read-only page with the founder's story in the application's language. The content is
 * fetched once, at construction, so a later language change leaves this page as it is. Subtitle,
 * paragraphs and signature are stacked as word-wrapped, mouse-selectable labels inside a scroll
 * body capped at the reading width.
 */
#include "screens/settings/founder_story_screen.h"

#include "l10n/app_i18n.h"
#include "l10n/founder_story.h"
#include "widgets/app_style.h"
#include "widgets/page_scaffold.h"

#include <QVBoxLayout>

namespace ostrel {

FounderStoryScreen::FounderStoryScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("founderStoryScreen"));
    // value() is read once here; nothing listens for changes.
    const FounderStoryContent story = FounderStory::founderStoryForLanguage(AppI18n::languageCode().value());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new PageScaffold(story.title, this);
    outer->addWidget(scaffold);

    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // One builder for every text block, so all share the body style and differ only in opacity and
    // object name.
    const auto paragraph = [column](const QString& text, qreal opacity, const char* name) {
        auto* label = AppText::label(text, TextStyle::BodyLarge, column, opacity);
        label->setObjectName(QString::fromLatin1(name));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    layout->addWidget(paragraph(story.subtitle, 0.74, "founderSubtitle"));
    layout->addSpacing(Space::md);
    // Every paragraph is followed by the same gap, the last one too, so the md spacing after the
    // loop adds to it before the signature.
    for (const QString& text : story.paragraphs) {
        layout->addWidget(paragraph(text, 1.0, "founderParagraph"));
        layout->addSpacing(Space::steps(2.5));
    }
    layout->addSpacing(Space::md);
    layout->addWidget(paragraph(story.signature, 1.0, "founderSignature"));
    layout->addStretch(1);
    // 16 at the sides and top; at the bottom 16 + 8 and the system inset (none on a desktop).
    scaffold->setBody(PageScaffold::scrollBody(
        column, QMargins(Space::lg, Space::lg, Space::lg, Space::xl), PageScaffold::kReadingWidth));
}

} // namespace ostrel
