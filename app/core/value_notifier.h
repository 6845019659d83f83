#pragma once

#include <QObject>
#include <functional>
#include <utility>

namespace ostrel {

// App-wide state that views listen to. Listeners are told only when the value really changes.
class NotifierBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Calls `listener` on every change for as long as `context` lives.
    QMetaObject::Connection listen(const QObject* context, std::function<void()> listener)
    {
        return connect(this, &NotifierBase::changed, context, std::move(listener));
    }

signals:
    void changed();
};

template <typename T>
class ValueNotifier : public NotifierBase {
public:
    explicit ValueNotifier(T initial = T{}, QObject* parent = nullptr)
        : NotifierBase(parent),
          m_value(std::move(initial))
    {}

    const T& value() const { return m_value; }

    void setValue(T value)
    {
        if (value == m_value) return;
        m_value = std::move(value);
        emit changed();
    }

private:
    T m_value;
};

} // namespace ostrel
