/*
 * Routes every operator message through one process-wide state that holds the captions and the
 * test answers. In test mode, notices and Yes/No questions are recorded and skipped. On the
 * offscreen platform they are printed to stderr; otherwise they are shown as modal boxes.
 * OK/Cancel questions go through question(), which in test mode runs the one-shot whileAsking hook
 * and takes the next queued answer. For an answer queued by Enter, it puts up the real box and
 * presses Return on it.
 */
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace verdalo {
namespace {

struct State
{
    QString applicationTitle = QStringLiteral("来电显示Verdalo");
    QString companyShortName;
    QString confirmationSuffix = QStringLiteral("Nuvarix");
    bool testMode = false;
    std::deque<std::optional<bool>> answers; // nullopt: answered by Enter
    QStringList shown;
    std::function<void()> whileAsking;
};

State &state()
{
    static State s;
    return s;
}

// Answers come first in, first out. An empty queue answers true, while a queued Enter comes back
// as nullopt so that the caller shows the box.
std::optional<bool> nextAnswer()
{
    auto &a = state().answers;
    if (a.empty())
        return true;
    const std::optional<bool> v = a.front();
    a.pop_front();
    return v;
}

// An OK/Cancel question as the operator sees it; `cautious` makes 取消 the default button.
bool askOkCancel(QWidget *parent, const QString &caption, const QString &text, bool cautious, bool pressEnter)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    QAbstractButton *ok = box.button(QMessageBox::Ok);
    ok->setText(QStringLiteral("确定"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setDefaultButton(cautious ? QMessageBox::Cancel : QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    // The zero timer delivers the Return press only once exec() has started the box's loop and
    // focus has been placed.
    if (pressEnter) {
        // What a stray Enter does: the key goes where the box put the focus, as it would from the keyboard.
        QTimer::singleShot(0, &box, [&box] {
            QWidget *to = QApplication::focusWidget();
            // Falls back to the box itself when focus lies outside it, so the key still reaches
            // the dialog's default-button handling.
            if (!to || to->window() != &box)
                to = &box;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(to, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(to, &release);
        });
        // A key that answered nothing must not leave a test waiting.
        QTimer::singleShot(2000, &box, [&box] { box.done(QMessageBox::Cancel); });
    }
    box.exec();
    // Any outcome but a click on OK returns false, including Escape and the timeout's done().
    return box.clickedButton() == ok;
}

bool question(QWidget *parent, const QString &text, bool cautious)
{
    // The text is recorded before anything else, so shownTexts lists it whatever the answer.
    if (state().testMode) {
        state().shown.append(text);
        // What happens while a real question waits for its answer (its event loop runs timers).
        if (auto during = std::exchange(state().whileAsking, {}))
            during();
        if (const std::optional<bool> answer = nextAnswer())
            return *answer;
        return askOkCancel(parent, MessageBox::confirmationCaption(), text, cautious, true);
    }
    // Test mode is checked first, so a queued answer still wins over the offscreen decline.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QTextStream(stderr) << MessageBox::confirmationCaption() << QStringLiteral("：") << text << Qt::endl;
        return false;
    }
    return askOkCancel(parent, MessageBox::confirmationCaption(), text, cautious, false);
}

// Without a screen (the offscreen platform) nobody can read or answer a box: the text goes to the error stream
// instead and questions take the cautious answer. Returns true when the box must not be shown.
bool headless(const QString &caption, const QString &text, const QString &detail = {})
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return false;
    QTextStream err(stderr);
    err << caption << QStringLiteral("：") << text;
    if (!detail.isEmpty())
        err << QStringLiteral("（") << detail << QStringLiteral("）");
    err << Qt::endl;
    return true;
}

// True when test mode took the text, telling the caller to show nothing.
bool record(const QString &text)
{
    if (!state().testMode)
        return false;
    state().shown.append(text);
    return true;
}

} // namespace

void MessageBox::setWhileAsking(std::function<void()> during)
{
    state().whileAsking = std::move(during);
}

QString MessageBox::applicationTitle()
{
    return state().applicationTitle;
}

void MessageBox::setApplicationTitle(const QString &title)
{
    state().applicationTitle = title;
}

QString MessageBox::confirmationCaption()
{
    // No separator is added. An unset short name leaves just the suffix.
    return state().companyShortName + state().confirmationSuffix;
}

QString MessageBox::confirmationSuffix()
{
    return state().confirmationSuffix;
}

void MessageBox::setConfirmationSuffix(const QString &suffix)
{
    state().confirmationSuffix = suffix;
}

void MessageBox::setCompanyShortName(const QString &name)
{
    state().companyShortName = name;
}

void MessageBox::information(QWidget *parent, const QString &text, const QString &detail)
{
    if (record(text))
        return;
    if (headless(applicationTitle(), text, detail))
        return;
    QMessageBox box(QMessageBox::Information, applicationTitle(), text, QMessageBox::Ok, parent);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}

void MessageBox::informationWithCaption(QWidget *parent, const QString &caption, const QString &text)
{
    if (record(text))
        return;
    if (headless(caption, text))
        return;
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool MessageBox::confirm(QWidget *parent, const QString &text)
{
    return question(parent, text, false);
}

bool MessageBox::confirmDestructive(QWidget *parent, const QString &text)
{
    return question(parent, text, true);
}

bool MessageBox::ask(QWidget *parent, const QString &text)
{
    // Unlike question(), an answer queued by Enter reads as No here, and the whileAsking hook is
    // not run.
    if (record(text))
        return nextAnswer().value_or(false);
    if (headless(confirmationCaption(), text))
        return false;
    QMessageBox box(QMessageBox::Question, confirmationCaption(), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    return box.exec() == QMessageBox::Yes;
}

// Switching either way clears the queued answers and recorded texts, but keeps the captions and
// the whileAsking hook.
void MessageBox::setTestMode(bool on)
{
    state().testMode = on;
    state().answers.clear();
    state().shown.clear();
}

void MessageBox::setNextAnswer(bool answer)
{
    state().answers.push_back(answer);
}

void MessageBox::setNextAnswerByEnter()
{
    state().answers.push_back(std::nullopt);
}

QStringList MessageBox::shownTexts()
{
    return state().shown;
}

void MessageBox::clearShown()
{
    state().shown.clear();
}

} // namespace verdalo
