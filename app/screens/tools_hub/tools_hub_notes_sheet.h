#pragma once

#include "widgets/kit_controls.h"
#include "screens/tools_hub/tools_hub_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ostrel {
class AppLabel;

// The hub's quick notes: add, pin and delete on a copy of the hub's notes; only "Save Notes" hands the
// copy back. Nothing is stored here.
class ToolsNotesSheet : public QWidget {
    Q_OBJECT
public:
    // Snacks go to `snackContext` (the hub page), whose window shows them.
    ToolsNotesSheet(const QList<ToolsHub::HubNote>& notes, QWidget* snackContext, QWidget* parent = nullptr);

    // Opens the sheet over `context`'s window; the saved list, or nothing when it was dismissed.
    static QCoro::Task<std::optional<QList<ToolsHub::HubNote>>> show(QWidget* context, QList<ToolsHub::HubNote> notes);

    const QList<ToolsHub::HubNote>& workingNotes() const { return m_notes; }
    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* saveButton() const { return m_save; }
    void addNote();
    void togglePin(int index);
    void deleteNote(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void fitEditor();

    QList<ToolsHub::HubNote> m_notes;
    QPointer<QWidget> m_snackContext;
    TextArea* m_editor;
    QPushButton* m_add;
    QPushButton* m_save;
    AppLabel* m_empty;
    QWidget* m_list;
    QWidget* m_scroll;
    QVBoxLayout* m_listColumn;
};

} // namespace ostrel
