/*
 * A yellow band that asks whether to merge a caller into the customer on record. The constructor
 * builds the text and three buttons, and each button stores its index in m_answer. ask() shows the
 * band and runs a local event loop until a button has set m_answer or the window is no longer
 * visible. It then hides the band and maps the index to a MergeAnswer.
 */
#include "orders/MergeQuestion.h"

#include "orders/TxiaoshouParts.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

namespace verdalo {

MergeQuestion::MergeQuestion(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("QFrame { background:#fff3c0; }"));
    auto *ml = new QHBoxLayout(this);
    ml->addWidget(order_form::label("客户姓名和联系地址同时存在，讲此电话合并到老客户资料并继续吗？", this), 1);
    const char *answers[] = { "合并客户资料", "新建客户资料", "暂时退出" };
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(QString::fromUtf8(answers[i]), this);
        connect(b, &QPushButton::clicked, this, [this, i] { m_answer = i; });
        ml->addWidget(b);
    }
    hide();
}

MergeAnswer MergeQuestion::ask()
{
    m_answer = -1;
    show();
    QEventLoop wait;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &wait, [&wait, this] {
        // Checked every 30 ms: a pressed button ends the wait, and so does the window being closed
        // or hidden.
        if (m_answer >= 0 || !window()->isVisible())
            wait.quit();
    });
    poll.start(30);
    if (m_answer < 0)
        wait.exec();
    hide();
    switch (m_answer) {
    case 0:
        return MergeAnswer::Merge;
    case 1:
        return MergeAnswer::CreateNew;
    // Both -1 (the window went away with no answer) and 2 end up here as Cancel.
    default:
        return MergeAnswer::Cancel;
    }
}

} // namespace verdalo
