#pragma once

#include <QLayout>
#include <QList>

namespace ostrel {

// Lays its items out in rows, wrapping to a new row when the next one no longer fits (chips, pills).
// Follows the layout direction.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void invalidate() override;
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
    // A layout pass asks the same width many times; long lists of flows would arrange each again.
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

} // namespace ostrel
