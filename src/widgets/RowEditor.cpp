#include "widgets/RowEditor.h"

#include "widgets/DataGrid.h"

#include <QLineEdit>
#include <QPushButton>

namespace verdalo {

RowEditor::RowEditor(DataGrid *grid, QPushButton *add, QPushButton *save, QObject *parent)
    : QObject(parent)
    , m_grid(grid)
    , m_add(add)
    , m_save(save)
{
    connect(m_add, &QPushButton::clicked, this, &RowEditor::add);
    connect(m_save, &QPushButton::clicked, this, &RowEditor::save);
    connect(m_grid, &DataGrid::currentRowChanged, this, &RowEditor::currentChanged);
    browse();
}

void RowEditor::browse()
{
    m_editing = false;
    m_adding = false;
    m_add->setEnabled(true);
    m_save->setEnabled(false);
}

void RowEditor::addField(QLineEdit *field, const QString &key)
{
    if (!m_firstField)
        m_firstField = field;
    if (!key.isEmpty()) {
        connect(field, &QLineEdit::textChanged, this, [this, key](const QString &text) {
            if (m_adding && m_row >= 0 && !m_filling)
                m_grid->model()->setValue(m_row, key, text);
        });
    }
    connect(field, &QLineEdit::textEdited, this, &RowEditor::fieldEdited);
    connect(field, &QLineEdit::returnPressed, this, &RowEditor::save);
}

void RowEditor::currentChanged(int row)
{
    if (m_editing) {
        // Keep the edit on its own row (a new one included); saving or cancelling releases the grid.
        if (m_row >= 0 && row != m_row)
            m_grid->setCurrentRow(m_row);
        return;
    }
    if (!showRow)
        return;
    m_filling = true;
    showRow(row);
    m_filling = false;
}

void RowEditor::fieldEdited()
{
    if (m_filling || m_editing)
        return;
    m_editing = true;
    m_row = m_grid->currentRow();
    m_adding = m_row < 0;
    m_add->setEnabled(false);
    m_save->setEnabled(true);
}

void RowEditor::add()
{
    // The new row shows at the end of the grid, current, and fills in as the fields are typed; saving or
    // cancelling loads the grid again.
    m_editing = true;
    m_adding = true;
    m_add->setEnabled(false);
    m_save->setEnabled(true);
    m_filling = true;
    m_row = m_grid->model()->appendRow();
    m_grid->setCurrentRow(m_row);
    if (showRow)
        showRow(-1);
    m_filling = false;
    if (m_firstField)
        m_firstField->setFocus();
}

void RowEditor::save()
{
    if (!m_editing || !store)
        return;
    const qlonglong id = store(m_adding, m_adding ? -1 : m_row);
    if (id == 0)
        return; // stays in editing; the window showed why
    browse();
    if (reload)
        reload();
    m_grid->selectWhere(idKey, id);
}

void RowEditor::cancel()
{
    browse();
    if (reload)
        reload();
}

} // namespace verdalo
