#pragma once

#include <QObject>

#include <functional>

class QLineEdit;
class QPushButton;
class QWidget;

namespace verdalo {

class DataGrid;

// The add/save behaviour of the small list windows: the grid is read-only, the fields below it edit its current
// row. Browsing: "添加" on, "保存" off. "添加" starts a new row; typing in a field edits the current one; while a
// row is being added or edited "添加" is off and "保存" on. "保存" (or Enter in a field) stores it; Esc or
// closing cancels it. The edit belongs to the row it started on: while it is open the grid stays on that row,
// so a click elsewhere can never carry the typing into another row. A refused save stays in editing.
class RowEditor : public QObject
{
    Q_OBJECT
public:
    RowEditor(DataGrid *grid, QPushButton *add, QPushButton *save, QObject *parent);

    // Fills the fields from a row (-1: empty fields for a new row).
    std::function<void(int row)> showRow;
    // Stores the fields as a new row (adding) or into `row`; returns the id to select, or 0 when it failed.
    std::function<qlonglong(bool adding, int row)> store;
    // Loads the grid again.
    std::function<void()> reload;
    QString idKey = QStringLiteral("id");

    bool isEditing() const { return m_editing; }
    // A text field of the row: typing in it edits the row, Enter saves it. The first one added takes the focus
    // after "添加". `key`: the grid column it fills, shown in the new row as it is typed.
    void addField(QLineEdit *field, const QString &key = QString());
    // Other fields (choices) call this when the operator changes them.
    void fieldEdited();
    void add();
    void save();
    void cancel();

private:
    void browse();
    void currentChanged(int row);

    DataGrid *m_grid;
    QPushButton *m_add;
    QPushButton *m_save;
    bool m_editing = false;
    bool m_adding = false;
    bool m_filling = false;
    int m_row = -1; // the row being edited; -1 while adding
    QWidget *m_firstField = nullptr;
};

} // namespace verdalo
