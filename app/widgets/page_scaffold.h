#pragma once

#include <QMargins>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ostrel {
class AppLabel;

// A full page: an app bar (back button when the page can go back, the title, actions at the end) over
// a body. Mirrored in right-to-left layouts; the app bar takes the theme's app-bar colours.
class PageScaffold : public QWidget {
    Q_OBJECT
public:
    explicit PageScaffold(const QString& title = {}, QWidget* parent = nullptr);
    // What the back action says (its tooltip here; the label of a page's own back button elsewhere).
    static QString backLabel() { return QStringLiteral("Back"); }

    void setTitle(const QString& title);
    QString title() const;
    // Adds a widget (an icon or a text button) to the end of the app bar.
    void addAction(QWidget* action);
    // Replaces the body; the old one is deleted.
    void setBody(QWidget* body);
    QWidget* body() const { return m_body; }
    QWidget* appBar() const { return m_appBar; }
    QToolButton* backButton() const { return m_back; }
    AppLabel* titleLabel() const { return m_title; }

    // A frameless, transparent vertical scroll area around `content` with the given padding. With a
    // maximum width the content is centred and kept no wider than that.
    static QScrollArea* scrollBody(QWidget* content, const QMargins& padding, int maxWidth = 0);
    // The widest a column of running text gets (under eighty characters of large body text), so that
    // long paragraphs stay readable in a wide window.
    static constexpr int kReadingWidth = 640;
    // Lets what lies under a scroll area show through it and its content; its scroll bars keep the
    // kit's look.
    static void makeTransparent(QScrollArea* area);

signals:
    void backRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshBack();
    QWidget* m_appBar;
    QHBoxLayout* m_bar;
    QToolButton* m_back;
    AppLabel* m_title;
    QHBoxLayout* m_actions;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
};

// An icon button for the app bar, in the bar's foreground colour. While busy it is an 18-pixel progress
// ring that cannot be pressed.
class AppBarIconAction : public QWidget {
    Q_OBJECT
public:
    AppBarIconAction(const QString& iconName, const QString& toolTip, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setToolTipText(const QString& toolTip);
    QToolButton* button() const { return m_button; }

signals:
    void clicked();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshIcon();
    QString m_iconName;
    QToolButton* m_button;
    QWidget* m_ring;
    bool m_busy = false;
};

// A flat button with its label in the primary colour, for dialog actions and app-bar actions.
class TextButton : public QWidget {
    Q_OBJECT
public:
    explicit TextButton(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    // The confirming action of a dialog: a tinted pill and a bolder label, so it stands apart from
    // its neighbours even where the primary colour is the text colour.
    void setEmphasized(bool on);
    bool isEmphasized() const { return m_emphasized; }
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    void click();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_text;
    bool m_hover = false;
    bool m_pressed = false;
    bool m_emphasized = false;
};

} // namespace ostrel
