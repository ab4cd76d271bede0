#pragma once

#include "core/Clock.h"
#include "telephony/CallForms.h"

#include <QHash>

#include <functional>
#include <memory>
#include <vector>

namespace verdalo::test {

// The windows' side of a call, without windows: a form is a plain object named after its number; the caller
// is found by nobody. Closing a form is deleting it, as the real form does.
struct FakeCallForms : CallForms
{
    explicit FakeCallForms(const Clock &clock)
        : clock(clock)
    { }
    QObject *openCallForm(const QString &number, const QString &caption, CallRecord *record) override
    {
        auto *form = new QObject;
        form->setObjectName(number);
        forms.emplace_back(form);
        captions.append(caption);
        record->callTime = clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        record->customerNumber = QStringLiteral("无");
        if (whileOpening)
            whileOpening();
        return form;
    }
    void bringToFront(QObject *form) override { raised.append(form); }
    void setRecordingFile(QObject *form, const QString &path) override { recordings.insert(form, path); }
    void showError(const QString &text) override { errors.append(text); }

    QObject *form(const QString &number) const
    {
        for (const auto &f : forms) {
            if (f && f->objectName() == number)
                return f.get();
        }
        return nullptr;
    }
    QStringList numbers() const
    {
        QStringList out;
        for (const auto &f : forms)
            out << (f ? f->objectName() : QString());
        return out;
    }

    const Clock &clock;
    std::vector<std::unique_ptr<QObject>> forms;
    QStringList captions;
    QList<QObject *> raised;
    QHash<QObject *, QString> recordings;
    QStringList errors;
    // Runs while a form opens, as the event loop of a message box would.
    std::function<void()> whileOpening;
};

} // namespace verdalo::test
