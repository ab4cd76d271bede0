#pragma once

#include "core/AppPaths.h"
#include "data/DataModule.h"

#include <memory>

class QWidget;

namespace verdalo {

// Opens the workstation's databases and tells the operator what went wrong, in the messages the shop knows.
// Returns the data module when the program may go on to the login, null when it must end.
std::unique_ptr<DataModule> openDataModule(const AppPaths &paths, QWidget *parent = nullptr);

// The process-wide settings of a start: title, date and time formats, Qt's own texts in Chinese.
void initialiseApplication();

// Qt's own texts (print dialog, preview, standard buttons, edit menus) in Simplified Chinese: Qt's translation
// where it has one, our own for the button texts it lacks. Once per process; false when Qt's file is missing.
bool installQtTranslations();

} // namespace verdalo
