#pragma once

#include "core/Db.h"

#include <QString>

namespace verdalo {

// The database role the workstations of the network edition run with: it reads and writes the program's tables
// and sequences and can do nothing else (no superuser, no creating databases, roles, schemas or tables). Tables
// are made and upgraded with an administrator's connection by verdalo-dbsetup.
namespace approle {

// A role name the settings tool accepts: lower-case letters, digits and "_", starting with a letter, at most 63.
bool isValidName(const QString &name);

// Creates the role, or sets its password when it exists, and grants it the program's tables. Run on the
// program's database with an administrator's connection. Throws DbError.
void create(Db &admin, const QString &role, const QString &password);

// Grants the role the tables and sequences there now, and those the administrator makes later (an upgrade's
// new tables). Part of create(); run again after an upgrade by an older settings tool.
void grant(Db &admin, const QString &role);

// Whether this connection may change the tables' structure: a superuser, or a member of the tables' owner who
// may create in the schema. Always true for a database file.
bool canChangeSchema(Db &db);

// What the program says when a new release needs the tables changed and its role may not.
QString upgradeNeedsAdministrator(const QString &role);

} // namespace approle
} // namespace verdalo
