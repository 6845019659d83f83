#pragma once

#include "widgets/modal_sheet.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

namespace ostrel {

// A small menu that drops from the widget that opened it, on the surface colour: one 48-pixel entry
// per choice. Choosing an entry closes it with the entry's value; a click outside or Escape closes it
// with nothing. Mirrored in right-to-left layouts (it opens towards the leading side of its anchor).
class PopupMenu : public ModalOverlay {
    Q_OBJECT
public:
    static constexpr int kEntryHeight = 48;

    struct Entry {
        QString label;
        QVariant value;
    };

    static PopupMenu* open(QWidget* anchor, const QList<Entry>& entries);
    static QCoro::Task<QVariant> show(QWidget* anchor, QList<Entry> entries);

    // The entry buttons, in order (tests click them).
    QList<QWidget*> entryWidgets() const { return m_entries; }

protected:
    void layoutPanel() override;

private:
    PopupMenu(QWidget* anchor, const QList<Entry>& entries);
    QPointer<QWidget> m_anchor;
    QList<QWidget*> m_entries;
};

} // namespace ostrel
