#pragma once

#include "widgets/app_style.h"

namespace ostrel {

// A one-line label that cuts its text with an ellipsis at its width; it starts at the layout's leading
// edge whatever the script of its text.
class ElidedLabel : public AppLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return m_text; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    QString m_text;
};

} // namespace ostrel
