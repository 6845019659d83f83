/*
 * Builds a 12-hour time field and a dialog that asks for a time. TimeOfDayField holds two wrapping
 * spin boxes for hour and minute and two AM/PM chips. time() combines them into a 24-hour QTime,
 * and setTime() splits a QTime back into them. Edits to either box or a chip click emit
 * timeChanged. showTimePicker() wraps the field in an AppDialog, records each timeChanged, and
 * returns the last value only if the dialog ends with a valid result.
 */
#include "widgets/time_picker.h"

#include "widgets/app_style.h"
#include "widgets/kit_controls.h"
#include "widgets/modal_sheet.h"

#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

namespace ostrel {

namespace {

// Minutes read as a clock does: always two digits.
class MinuteBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // Pads to two decimal digits with zeros: 5 shows as "05".
    QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
};

void styleBox(QSpinBox* box)
{
    // Wrapping lets the arrow keys go from 12 to 1 and from 59 to 0.
    box->setWrapping(true);
    box->setAlignment(Qt::AlignCenter);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setAccelerated(true);
    // The display font is set before the width below is measured from its metrics.
    AppText::apply(box, TextStyle::DisplaySmall);
    // Wide enough for two digits of the large type, whatever the font.
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 2 * Space::lg);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace

TimeOfDayField::TimeOfDayField(QTime initial, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Space::lg);

    // Hours, minutes, then the half of the day, in every language: the time reads as one, as clocks read
    // ("7:00 AM"), with its AM/PM after the figures in a right-to-left page too.
    auto* whole = new QWidget(this);
    whole->setLayoutDirection(Qt::LeftToRight);
    auto* wholeRow = new QHBoxLayout(whole);
    wholeRow->setContentsMargins(0, 0, 0, 0);
    wholeRow->setSpacing(Space::lg);
    auto* clock = new QWidget(whole);
    auto* clockRow = new QHBoxLayout(clock);
    clockRow->setContentsMargins(0, 0, 0, 0);
    clockRow->setSpacing(Space::sm);
    m_hour = new QSpinBox(clock);
    m_hour->setObjectName(QStringLiteral("timePickerHour"));
    // The box shows 1–12; time() maps 12 to hour 0 before adding the half of the day.
    m_hour->setRange(1, 12);
    styleBox(m_hour);
    m_minute = new MinuteBox(clock);
    m_minute->setObjectName(QStringLiteral("timePickerMinute"));
    m_minute->setRange(0, 59);
    styleBox(m_minute);
    clockRow->addWidget(m_hour);
    clockRow->addWidget(AppText::label(QStringLiteral(":"), TextStyle::DisplaySmall, clock));
    clockRow->addWidget(m_minute);
    wholeRow->addWidget(clock);

    auto* halves = new QVBoxLayout();
    halves->setSpacing(Space::sm);
    m_am = new ChoiceChip(QStringLiteral("AM"), ChoiceChip::Kind::Choice, whole);
    m_am->setObjectName(QStringLiteral("timePickerAm"));
    m_pm = new ChoiceChip(QStringLiteral("PM"), ChoiceChip::Kind::Choice, whole);
    m_pm->setObjectName(QStringLiteral("timePickerPm"));
    for (ChoiceChip* chip : {m_am, m_pm}) {
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        halves->addWidget(chip);
    }
    wholeRow->addLayout(halves);
    row->addWidget(whole);
    row->addStretch(1);

    // Set before the signals are connected, so the initial value emits nothing.
    setTime(initial);
    const auto changed = [this]() { emit timeChanged(time()); };
    connect(m_hour, &QSpinBox::valueChanged, this, changed);
    connect(m_minute, &QSpinBox::valueChanged, this, changed);
    connect(m_am, &ChoiceChip::clicked, this, [this]() { setAfternoon(false); });
    connect(m_pm, &ChoiceChip::clicked, this, [this]() { setAfternoon(true); });
}

QTime TimeOfDayField::time() const
{
    // 12 with AM gives 0 (midnight), 12 with PM gives 12, and 7 with PM gives 19.
    const int hour = m_hour->value() % 12 + (m_pm->isSelected() ? 12 : 0);
    return QTime(hour, m_minute->value());
}

void TimeOfDayField::setTime(QTime time)
{
    // An invalid time shows as 12:00 AM.
    if (!time.isValid()) time = QTime(0, 0);
    // The blockers keep the two box updates from emitting timeChanged halfway through, with a
    // mixed old and new time.
    const QSignalBlocker hourBlock(m_hour);
    const QSignalBlocker minuteBlock(m_minute);
    // Hour 0 and 12 both show as 12; 13 shows as 1 with PM.
    m_hour->setValue(time.hour() % 12 == 0 ? 12 : time.hour() % 12);
    m_minute->setValue(time.minute());
    m_am->setSelected(time.hour() < 12);
    m_pm->setSelected(time.hour() >= 12);
}

void TimeOfDayField::setAfternoon(bool pm)
{
    m_am->setSelected(!pm);
    m_pm->setSelected(pm);
    // Emits even when the chosen half was already selected.
    emit timeChanged(time());
}

AppDialog* openTimePicker(QWidget* context, QTime initial, const TimePickerLabels& labels)
{
    auto* field = new TimeOfDayField(initial);
    field->setObjectName(QStringLiteral("timePickerField"));
    // Cancel yields an invalid QVariant and confirm yields true; showTimePicker tells them apart
    // by validity.
    auto* dialog = AppDialog::open(context, labels.title, field, {{labels.cancel, QVariant()}, {labels.confirm, true}});
    field->hourBox()->setFocus();
    field->hourBox()->selectAll();
    return dialog;
}

QCoro::Task<std::optional<QTime>> showTimePicker(QWidget* context, QTime initial, TimePickerLabels labels)
{
    // Shared so the signal lambda and the coroutine see one value. It starts at the time the field
    // shows, so confirming without an edit returns that time.
    auto picked = std::make_shared<QTime>(initial.isValid() ? initial : QTime(0, 0));
    AppDialog* dialog = openTimePicker(context, initial, labels);
    // The dialog's content is the field made in openTimePicker, which is why the static cast
    // holds.
    auto* field = static_cast<TimeOfDayField*>(dialog->content());
    QObject::connect(field, &TimeOfDayField::timeChanged, dialog, [picked](QTime time) { *picked = time; });
    const QVariant result = co_await dialog->result();
    // An invalid result means cancel or dismissal.
    if (!result.isValid()) co_return std::nullopt;
    co_return *picked;
}

} // namespace ostrel
