#pragma once

#include <QCoro/QCoroTask>
#include <QTime>
#include <QWidget>
#include <optional>

class QSpinBox;

namespace ostrel {
class AppDialog;
class ChoiceChip;

// A time of day on a 12-hour clock: hour and minute fields in large type (both wrap around and take
// the arrow keys and the wheel) beside AM and PM chips. Minutes only; seconds are always 0.
class TimeOfDayField : public QWidget {
    Q_OBJECT
public:
    explicit TimeOfDayField(QTime initial, QWidget* parent = nullptr);

    QTime time() const;
    void setTime(QTime time);

    QSpinBox* hourBox() const { return m_hour; }
    QSpinBox* minuteBox() const { return m_minute; }
    ChoiceChip* amChip() const { return m_am; }
    ChoiceChip* pmChip() const { return m_pm; }

signals:
    void timeChanged(QTime time);

private:
    void setAfternoon(bool pm);
    QSpinBox* m_hour;
    QSpinBox* m_minute;
    ChoiceChip* m_am;
    ChoiceChip* m_pm;
};

struct TimePickerLabels {
    QString title;
    QString cancel;
    QString confirm;
};

// The time picker: a dialog around a TimeOfDayField. Completes with the time when confirmed and with
// nothing when cancelled or dismissed.
AppDialog* openTimePicker(QWidget* context, QTime initial, const TimePickerLabels& labels);
QCoro::Task<std::optional<QTime>> showTimePicker(QWidget* context, QTime initial, TimePickerLabels labels);

} // namespace ostrel
