/*
 * Builds a standalone error page: a fixed headline and message, the given error text in a
 * selectable bordered box, and a smaller hint line. These are stacked in a column at most 560
 * pixels wide and centred both ways by stretches. It sets its own palette, left-to-right direction
 * and style sheet, so its look does not depend on the application's theme or language settings.
 */
#include "screens/startup/startup_failure_app.h"

#include "widgets/headline_label.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrel {

StartupFailureApp::StartupFailureApp(const QString& errorText, QWidget* parent)
    : QWidget(parent),
      m_errorText(errorText)
{
    setObjectName(QStringLiteral("startupFailure"));
    // The texts here are fixed English strings, so the page keeps left-to-right even when the app
    // language is right-to-left.
    setLayoutDirection(Qt::LeftToRight);
    setAutoFillBackground(true);
    setAttribute(Qt::WA_StyledBackground);
    // These palette colours match the style sheet below, so widgets painted from the palette agree
    // with the styled ones.
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xFFF7F7F7));
    light.setColor(QPalette::WindowText, QColor(0xFF1A1A1A));
    light.setColor(QPalette::Base, QColor(0xFFFFFFFF));
    light.setColor(QPalette::Text, QColor(0xFF1A1A1A));
    setPalette(light);
    // Its own style, so nothing of the application's theme can leak in.
    setStyleSheet(
        QStringLiteral("#startupFailure { background: #F7F7F7; } QLabel { color: #1A1A1A; background: transparent; }"
                       " #errorBox { background: #FFFFFF; border: 1px solid #C8C8C8; border-radius: 8px; }"
                       " #hint { color: #777777; }"));

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(this);
    column->setMaximumWidth(560);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(12);

    auto* headline = createHeadlineLabel(column, 1.6);
    headline->setText(QStringLiteral("App startup failed"));

    auto* message
        = new QLabel(QStringLiteral("Ostrel hit a startup problem before the first screen could load."), column);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);

    auto* box = new QFrame(column);
    box->setObjectName(QStringLiteral("errorBox"));
    auto* boxLayout = new QVBoxLayout(box);
    auto* error = new QLabel(errorText, box);
    error->setObjectName(QStringLiteral("errorText"));
    // Plain text, so markup characters in the error are shown literally and not interpreted as
    // rich text.
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    // Selectable, so the error can be copied into a report.
    error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    boxLayout->addWidget(error);

    auto* hint = new QLabel(QStringLiteral("Open Logcat or Crashlytics for the full stack trace."), column);
    hint->setTextFormat(Qt::PlainText);
    QFont small = hint->font();
    // Scales the inherited size. For example, 10 pt becomes 8.5 pt.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint->setFont(small);
    hint->setObjectName(QStringLiteral("hint"));

    layout->addStretch(1);
    layout->addWidget(headline);
    layout->addWidget(message);
    layout->addWidget(box);
    layout->addWidget(hint);
    layout->addStretch(1);
    outer->addStretch(1);
    // The column's stretch of 100 against the sides' 1 gives it most of the spare width up to its
    // 560 maximum. The sides share what is left, which centres it.
    outer->addWidget(column, 100);
    outer->addStretch(1);
}

} // namespace ostrel
