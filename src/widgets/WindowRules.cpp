#include "widgets/WindowRules.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

namespace verdalo {

void WindowRules::install()
{
    static WindowRules *rules = nullptr;
    if (rules)
        return;
    rules = new WindowRules(qApp);
    qApp->installEventFilter(rules);
}

bool WindowRules::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show: {
        // The show event comes before the window is handed to the window system, which is when its modality
        // takes effect. A dialog without an owner stays modal to the whole program (there is nothing else to
        // hold up).
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->isWindow() && w->windowModality() == Qt::ApplicationModal && w->parentWidget()) {
            w->setWindowModality(Qt::WindowModal);
            // The native window exists by now and took the modality it was made with.
            if (QWindow *native = w->windowHandle())
                native->setModality(Qt::WindowModal);
        }
        break;
    }
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            break;
        if (key->modifiers() & ~Qt::KeypadModifier)
            break;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || (!qobject_cast<QPushButton *>(button) && !qobject_cast<QToolButton *>(button)))
            break;
        if (!button->hasFocus() || !button->isEnabled() || !button->isVisible())
            break;
        // Consumed here, so neither the button's own handling nor the dialog's default button presses anything
        // a second time.
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace verdalo
