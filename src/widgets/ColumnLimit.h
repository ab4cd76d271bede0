#pragma once

#include "data/Schema.h"

#include <QComboBox>
#include <QLineEdit>

namespace verdalo {

// Caps a field at the width of the column it is stored in, so the operator cannot type more than the database
// keeps. The services check the same width, for texts that reach them by other ways.
inline void limitToColumn(QLineEdit *field, const QString &table, const QString &column)
{
    if (const int width = schema::columnWidth(table, column); width > 0)
        field->setMaxLength(width);
}

inline void limitToColumn(QComboBox *field, const QString &table, const QString &column)
{
    if (field->lineEdit())
        limitToColumn(field->lineEdit(), table, column);
}

} // namespace verdalo
