#include "l10n/app_i18n.h"
#include "screens/tools_hub/tools_hub_notes_sheet.h"
#include "support/ui_harness.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/elided_label.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <functional>

using namespace ostrel;

Q_DECLARE_METATYPE(ostrel::TextStyle)

namespace {

// A kit control holding a text, and how to take the text off again (the picture without it shows what
// the text inks).
struct Sample {
    QWidget* widget = nullptr;
    std::function<void(const QString&)> setText;
};

// A text in one script and the direction of a page in its language. Each script's face is a fallback
// of the kit's font, with an ascent and a descent of its own.
struct Script {
    QString text;
    Qt::LayoutDirection direction;
};

Script script(const QString& name)
{
    // Letters that reach the face's depths: the dots under ي and ب, Malayalam's ു, Devanagari's ृ and ु.
    if (name == QLatin1String("ar")) return {QStringLiteral("اكتب ملاحظة سريعة في اليسار"), Qt::RightToLeft};
    if (name == QLatin1String("ml")) return {QStringLiteral("ഒരു ചെറിയ കുറിപ്പ് എഴുതുക"), Qt::LeftToRight};
    return {QStringLiteral("कृपया कुछ शुरू करें"), Qt::LeftToRight};
}

Sample make(const QString& control, const QString& text, QWidget* host)
{
    if (control == QLatin1String("label")) {
        AppLabel* label = AppText::label(text, TextStyle::LabelLarge, host);
        return {label, [label](const QString& t) { label->setText(t); }};
    }
    if (control == QLatin1String("wrapped label")) {
        AppLabel* label = AppText::wrapped(text, TextStyle::BodyMedium, host);
        return {label, [label](const QString& t) { label->setText(t); }};
    }
    if (control == QLatin1String("elided label")) {
        auto* label = new ElidedLabel(text, host);
        AppText::apply(label, TextStyle::BodyMedium);
        return {label, [label](const QString& t) { label->setFullText(t); }};
    }
    if (control == QLatin1String("chip")) {
        auto* chip = new ChoiceChip(text, ChoiceChip::Kind::Choice, host);
        return {chip, [chip](const QString& t) { chip->setText(t); }};
    }
    if (control == QLatin1String("filled button")) {
        auto* button = new FilledButton(text, QString(), host);
        return {button, [button](const QString& t) { button->setText(t); }};
    }
    if (control == QLatin1String("busy button")) {
        auto* button = new BusyButton(text, QString(), host);
        return {button, [button](const QString& t) { button->setText(t); }};
    }
    if (control == QLatin1String("drop-down")) {
        auto* box = new DropDown(host);
        AppText::apply(box, TextStyle::BodyMedium);
        box->addItem(text);
        return {box, [box](const QString& t) { box->setItemText(0, t); }};
    }
    if (control == QLatin1String("radio row")) {
        auto* row = new RadioRow(text, QString(), host);
        auto* title = row->findChild<QLabel*>();
        return {row, [title](const QString& t) { title->setText(t); }};
    }
    if (control == QLatin1String("list row")) {
        auto* row = new ListRow(text, text, ListRow::Trailing::Chevron, host);
        return {row, [row](const QString& t) {
                    row->setTitle(t);
                    row->setSubtitle(t.isEmpty() ? QStringLiteral(" ") : t);
                }};
    }
    if (control == QLatin1String("pill")) {
        auto* pill = new Pill(text, QString(), host);
        return {pill, [pill](const QString& t) { pill->setText(t); }};
    }
    if (control == QLatin1String("field")) {
        auto* field = new TextField(text, host);
        AppText::apply(field, TextStyle::BodyLarge);
        return {field, [field](const QString& t) { field->setText(t); }};
    }
    if (control == QLatin1String("field hint")) {
        auto* field = new TextField(host);
        AppText::apply(field, TextStyle::BodyLarge);
        field->setPlaceholderText(text);
        return {field, [field](const QString& t) { field->setPlaceholderText(t); }};
    }
    // The quick-notes sheet's text area, sized by the sheet: its hint, and a note typed into it.
    auto* sheet = new ToolsNotesSheet({}, host, host);
    sheet->resize(480, 400);
    sheet->QWidget::show();
    auto* editor = sheet->findChild<TextArea*>(QStringLiteral("noteEditor"));
    if (control == QLatin1String("notes hint")) {
        // The sheet's own hint, in the language in force, as the sheet fitted the area to it.
        const QString hint = editor->placeholderText();
        return {editor, [editor, hint](const QString& t) { editor->setPlaceholderText(t.isEmpty() ? t : hint); }};
    }
    editor->setPlaceholderText(QString());
    editor->setPlainText(text);
    return {editor, [editor](const QString& t) { editor->setPlainText(t); }};
}

// The size its owner gives the control: its own height (or the one the sheet fixed), at a width that
// takes the text on one line.
QSize natural(QWidget* w)
{
    w->ensurePolished();
    if (w->minimumHeight() == w->maximumHeight() && w->maximumHeight() > 0 && w->maximumHeight() < QWIDGETSIZE_MAX)
        return {std::max(w->width(), 420), w->maximumHeight()};
    const int width = std::max(w->sizeHint().width(), 420);
    const int height = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    return {width, height};
}

QImage picture(const Sample& s, const QString& text, QSize size)
{
    s.setText(text);
    // The text may refit the control (the sheet's editor does): the box under test is the given one.
    s.widget->setFixedSize(size);
    UiHarness::settle();
    return s.widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The rows the text inks: where the picture with it differs from the one without.
struct Ink {
    int top = -1;
    int bottom = -1;
    int pixels = 0;
    int rows() const { return top < 0 ? 0 : bottom - top + 1; }
};

Ink inkOf(const QImage& with, const QImage& without)
{
    Ink ink;
    for (int y = 0; y < with.height(); ++y) {
        bool row = false;
        for (int x = 0; x < with.width(); ++x) {
            const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
            const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))
                + std::abs(qAlpha(a) - qAlpha(b));
            if (d > 48) {
                row = true;
                ++ink.pixels;
            }
        }
        if (!row) continue;
        if (ink.top < 0) ink.top = y;
        ink.bottom = y;
    }
    return ink;
}

Ink inkIn(const Sample& s, const QString& text, QSize size)
{
    const QImage with = picture(s, text, size);
    const QImage without = picture(s, QString(), size);
    return inkOf(with, without);
}

} // namespace

class TestKitTextInk : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { AppI18n::languageCode().setValue(QStringLiteral("en")); }

    // Every kit control that shows a text, in each script whose face reaches deeper than the Latin one:
    // the text's ink in the box the control has is the ink it has in a box far taller, so no dot or
    // vowel sign under a letter is cut off at the box's edge.
    void noGlyphCut_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("scriptName");
        const char* controls[] = {"label", "wrapped label", "elided label", "chip", "filled button", "busy button",
            "drop-down", "radio row", "list row", "pill", "field", "field hint", "notes hint", "notes text"};
        for (const char* control : controls)
            for (const char* name : {"ar", "ml", "hi"})
                QTest::addRow("%s, %s", control, name) << QString::fromLatin1(control) << QString::fromLatin1(name);
    }

    void noGlyphCut()
    {
        QFETCH(QString, control);
        QFETCH(QString, scriptName);
        const Script sc = script(scriptName);
        AppI18n::languageCode().setValue(scriptName);
        UiHarness ui(QSize(800, 600));
        ui.applyTheme(QStringLiteral("sunny_day"), false, sc.direction);
        auto* host = new QWidget(ui.window());
        host->setGeometry(0, 0, 800, 600);
        host->show();
        const Sample s = make(control, sc.text, host);
        s.widget->move(20, 20);
        s.widget->show();
        UiHarness::settle();
        const QSize box = natural(s.widget);
        const Ink tall = inkIn(s, sc.text, box + QSize(0, 60));
        const Ink held = inkIn(s, sc.text, box);
        QVERIFY2(tall.pixels > 100,
            qPrintable(QStringLiteral("no text seen in a %1 by %2 box").arg(box.width()).arg(box.height() + 60)));
        QVERIFY2(held.pixels == tall.pixels,
            qPrintable(QStringLiteral("a %1 px high box shows %2 inked pixels in %3 rows, a taller one %4 in %5")
                           .arg(box.height())
                           .arg(held.pixels)
                           .arg(held.rows())
                           .arg(tall.pixels)
                           .arg(tall.rows())));
    }

    // Where nothing is cut, the kit field's hint is Qt's own to the pixel: the same place, colour and
    // elision in either direction, centred or at the leading edge.
    void fieldHintStandsWhereQtPutsIt_data()
    {
        QTest::addColumn<QString>("scriptName");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("icons");
        for (const char* name : {"ar", "latin"}) {
            for (bool centred : {false, true})
                for (int width : {420, 120})
                    QTest::addRow("%s, %s, %d wide", name, centred ? "centred" : "leading", width)
                        << QString::fromLatin1(name) << centred << width << QString();
            // The search fields' icon before the text, the code field's after it, and both.
            for (const char* icons : {"leading", "trailing", "leading trailing"})
                QTest::addRow("%s, icons %s", name, icons)
                    << QString::fromLatin1(name) << false << 160 << QString::fromLatin1(icons);
        }
    }

    void fieldHintStandsWhereQtPutsIt()
    {
        QFETCH(QString, scriptName);
        QFETCH(bool, centred);
        QFETCH(int, width);
        QFETCH(QString, icons);
        const bool latin = scriptName == QLatin1String("latin");
        const Script sc
            = latin ? Script{QStringLiteral("Write a quick note here"), Qt::LeftToRight} : script(scriptName);
        UiHarness ui(QSize(800, 600));
        ui.applyTheme(QStringLiteral("sunny_day"), false, sc.direction);
        auto* host = new QWidget(ui.window());
        host->setGeometry(0, 0, 800, 600);
        host->show();
        auto* ours = new TextField(host);
        auto* qts = new QLineEdit(host);
        for (QLineEdit* field : {static_cast<QLineEdit*>(ours), qts}) {
            AppText::apply(field, TextStyle::BodyLarge);
            if (centred) field->setAlignment(Qt::AlignCenter);
            if (icons.contains(QLatin1String("leading")))
                field->addAction(AppIcons::icon(QStringLiteral("search"), Qt::black), QLineEdit::LeadingPosition);
            if (icons.contains(QLatin1String("trailing")))
                field->addAction(
                    AppIcons::icon(QStringLiteral("content_paste"), Qt::black), QLineEdit::TrailingPosition);
            field->ensurePolished();
            field->setFixedSize(width, field->sizeHint().height() + 40);
            field->show();
        }
        ours->setPlaceholderText(sc.text);
        qts->setPlaceholderText(sc.text);
        UiHarness::settle();
        const QImage a = ours->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage b = qts->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const int differing = inkOf(a, b).pixels;
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
        ours->setPlaceholderText(QString());
        UiHarness::settle();
        QVERIFY2(inkOf(a, ours->grab().toImage().convertToFormat(QImage::Format_ARGB32)).pixels > 100, "no hint seen");
    }

    // A box as high as AppText::lineHeight says (the kit's painted labels, the game's tap circles) holds
    // its text whole; a Latin text keeps the font's own height, so Latin layouts stay where they were.
    void lineHeightHoldsTheText_data()
    {
        QTest::addColumn<QString>("scriptName");
        QTest::addColumn<TextStyle>("style");
        for (const char* name : {"ar", "ml", "hi", "latin"}) {
            QTest::addRow("%s, label medium", name) << QString::fromLatin1(name) << TextStyle::LabelMedium;
            QTest::addRow("%s, title medium", name) << QString::fromLatin1(name) << TextStyle::TitleMedium;
            QTest::addRow("%s, body large", name) << QString::fromLatin1(name) << TextStyle::BodyLarge;
        }
    }

    void lineHeightHoldsTheText()
    {
        QFETCH(QString, scriptName);
        QFETCH(TextStyle, style);
        const QFont font = AppText::font(style, QFont::Bold);
        const bool latin = scriptName == QLatin1String("latin");
        const QString text = latin ? QStringLiteral("Hxgjy Qp") : script(scriptName).text;
        const int height = AppText::lineHeight(font, text);
        if (latin) QCOMPARE(height, QFontMetrics(font).height());
        // The text drawn at the top of a box that high, and of one far higher.
        const auto inked = [&](int boxHeight) {
            QImage image(600, boxHeight, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QRect(0, 0, image.width(), boxHeight), Qt::AlignTop | Qt::AlignHCenter, text);
            p.end();
            int pixels = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) pixels += qGray(image.pixel(x, y)) < 240 ? 1 : 0;
            return pixels;
        };
        const int held = inked(height);
        const int tall = inked(height + 40);
        QVERIFY2(tall > 100, "no text drawn");
        QVERIFY2(held == tall,
            qPrintable(QStringLiteral("%1 inked pixels in a %2 px high box, %3 in a taller one")
                           .arg(held)
                           .arg(height)
                           .arg(tall)));
    }

    // An empty field waits for text at its leading edge: the right in right-to-left, where its hint is.
    void caretStartsAtTheLeadingEdge_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("rtl");
        for (const char* control : {"field", "notes"})
            for (bool rtl : {false, true})
                QTest::addRow("%s, %s", control, rtl ? "rtl" : "ltr") << QString::fromLatin1(control) << rtl;
    }

    void caretStartsAtTheLeadingEdge()
    {
        QFETCH(QString, control);
        QFETCH(bool, rtl);
        UiHarness ui(QSize(800, 600));
        ui.applyTheme(QStringLiteral("sunny_day"), false, rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* host = new QWidget(ui.window());
        host->setGeometry(0, 0, 800, 600);
        host->show();
        const QString hint = rtl ? script(QStringLiteral("ar")).text : QStringLiteral("Write a quick note");
        QWidget* field = nullptr;
        QRect caret;
        if (control == QLatin1String("field")) {
            auto* line = new TextField(host);
            line->setPlaceholderText(hint);
            line->setGeometry(20, 20, 400, line->sizeHint().height());
            field = line;
        } else {
            auto* sheet = new ToolsNotesSheet({}, host, host);
            sheet->setGeometry(0, 0, 480, 400);
            sheet->QWidget::show();
            field = sheet->findChild<TextArea*>(QStringLiteral("noteEditor"));
        }
        host->activateWindow();
        field->setFocus();
        UiHarness::settle();
        // Painted once, as on the screen: a field places its text (and caret) as it paints.
        field->grab();
        if (auto* line = qobject_cast<QLineEdit*>(field))
            caret = line->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        else
            caret = qobject_cast<TextArea*>(field)->cursorRect();
        const int width
            = qobject_cast<TextArea*>(field) ? qobject_cast<TextArea*>(field)->viewport()->width() : field->width();
        QVERIFY2(caret.isValid(), "no caret");
        QVERIFY2(rtl ? caret.left() > width * 3 / 4 : caret.right() < width / 4,
            qPrintable(QStringLiteral("caret at %1 in a field %2 wide").arg(caret.left()).arg(width)));
    }
};

QTEST_MAIN(TestKitTextInk)
#include "tst_kit_text_ink.moc"
