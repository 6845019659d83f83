#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace ostrel {
class AppLabel;
class CircularProgress;

// An on/off switch: a rounded track with a round thumb, primary when on. Mirrored in right-to-left.
class AppSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit AppSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A chip that can be selected: a check mark and the primary tint when selected. A choice chip belongs
// to a set where one is selected (the caller keeps the choice); a filter chip toggles on its own.
class ChoiceChip : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Choice, Filter };
    explicit ChoiceChip(const QString& label, Kind kind = Kind::Choice, QWidget* parent = nullptr);
    void setSelected(bool selected) { setChecked(selected); }
    bool isSelected() const { return isChecked(); }
    // Without the mark a selected chip shows only its tint, its label centred (settings sheets).
    void setShowsCheckmark(bool shows);
    bool showsCheckmark() const { return m_checkmark; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    Kind m_kind;
    bool m_checkmark = true;
};

// An option row with a radio mark (filled when selected), a title and an optional subtitle.
class RadioRow : public QAbstractButton {
    Q_OBJECT
public:
    RadioRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;
    // Its texts on one line each: layouts and scroll areas ask heightForWidth for the real height, and a
    // minimum taken at a narrow width would make a sheet taller than its rows and hand out the rest as gaps.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppLabel* m_title;
    AppLabel* m_subtitle = nullptr;
    bool m_selected = false;
};

// An outlined button with a leading icon that becomes a small progress ring (16 by 16, stroke 2)
// while busy; a busy button is disabled.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(const QString& text, const QString& iconName = {}, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setIconName(const QString& name);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshIcon();
    QString m_iconName;
    CircularProgress* m_ring;
    bool m_busy = false;
};

// A filled button in the primary colour (the palette's highlight) with an optional icon after its label,
// as the main action of a page. It stretches to the width its layout gives it.
class FilledButton : public QPushButton {
    Q_OBJECT
public:
    explicit FilledButton(const QString& text = {}, const QString& trailingIcon = {}, QWidget* parent = nullptr);
    void setTrailingIcon(const QString& name);
    QString trailingIcon() const { return m_icon; }
    // In the theme's error colours instead, for an action that ends or removes something.
    void setDestructive(bool destructive);
    bool isDestructive() const { return m_destructive; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_icon;
    bool m_hover = false;
    bool m_destructive = false;
};

// The kit's drop-down: the theme's field outline (from the style sheet) with the arrow drawn in its text
// colour, mirrored to the leading side in right-to-left.
class DropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DropDown(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The kit's one-line field. Qt clips a line edit's placeholder to a line as high as the field font's own
// face, which takes the dots off Arabic letters set in a deeper fallback face; this field draws its
// placeholder where Qt would, through the field's whole height. Set the placeholder through this class.
class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);
    explicit TextField(const QString& text, QWidget* parent = nullptr);
    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return m_placeholder; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    QString m_placeholder;
    bool m_composing = false;
};

// The kit's text area: the theme's field look, its placeholder at the leading edge of the layout (the
// right in right-to-left, where Qt puts a text area's placeholder at the left), and so its text and caret.
// The placeholder is its own: set through this class, not through QPlainTextEdit.
class TextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextArea(QWidget* parent = nullptr);
    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return m_placeholder; }
    // The height of one of its lines, for a caller that fits the area to a number of lines: the font's
    // line spacing, or more where its text or placeholder is set in a taller fallback face.
    int lineHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void alignToLayout();
    QString m_placeholder;
};

// The hour chooser of onboarding and the nudge sheets: its label (small body text) above a drop-down
// of the hours 0 to 23, each labelled by DurationFormat::hourLabel. The caller keeps the hour.
class NotificationHourPicker : public QWidget {
    Q_OBJECT
public:
    NotificationHourPicker(const QString& label, int value, QWidget* parent = nullptr);
    void setValue(int hour);
    int value() const;
    QComboBox* comboBox() const { return m_combo; }

signals:
    void changed(int hour);

private:
    QComboBox* m_combo;
};

} // namespace ostrel
