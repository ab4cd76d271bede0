#pragma once

#include <QObject>

namespace verdalo {

// Rules every window of the program keeps, in one place for the whole application (installed once at start):
// - A modal window holds up only the window it was opened from (and the windows that one belongs to). A ring
//   opens its call-order form as a window of its own, and that form is on top and takes typing even while the
//   operator has 收款 or a message box open in the main window.
// - Enter on a focused button presses it, once, as Space does: operators press Enter. (Qt lets a focused
//   button take Enter only as a dialog's default button, and in a plain window not at all.)
class WindowRules : public QObject
{
    Q_OBJECT
public:
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace verdalo
