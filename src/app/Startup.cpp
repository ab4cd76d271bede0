#include "app/Startup.h"

#include "admin/BackupSchedule.h"
#include "printing/ReceiptPrinter.h"
#include "widgets/MessageBox.h"
#include "widgets/WindowRules.h"

#include <QApplication>
#include <QDateTime>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>

#include <algorithm>
#include <iterator>

namespace verdalo {
namespace {

// The standard button texts Qt's Chinese translation lacks (the desktop themes' "&OK", "Don't Save", plain "Yes"
// and "No", …), asked for in the contexts Qt asks them in. A mnemonic keeps its letter: "&OK" is "确定(&O)".
class ButtonTextTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        static const char *const contexts[]
            = { "QPlatformTheme", "QGnomeTheme", "QKdeTheme", "QDialogButtonBox", "QMessageBox" };
        if (std::none_of(std::begin(contexts), std::end(contexts),
                [context](const char *c) { return qstrcmp(c, context) == 0; }))
            return {};
        static const QHash<QString, QString> chinese {
            { QStringLiteral("OK"), QStringLiteral("确定") },
            { QStringLiteral("Save"), QStringLiteral("保存") },
            { QStringLiteral("Save All"), QStringLiteral("全部保存") },
            { QStringLiteral("Open"), QStringLiteral("打开") },
            { QStringLiteral("Yes"), QStringLiteral("是") },
            { QStringLiteral("Yes to All"), QStringLiteral("全是") },
            { QStringLiteral("No"), QStringLiteral("否") },
            { QStringLiteral("No to All"), QStringLiteral("全否") },
            { QStringLiteral("Abort"), QStringLiteral("中止") },
            { QStringLiteral("Retry"), QStringLiteral("重试") },
            { QStringLiteral("Ignore"), QStringLiteral("忽略") },
            { QStringLiteral("Close"), QStringLiteral("关闭") },
            { QStringLiteral("Cancel"), QStringLiteral("取消") },
            { QStringLiteral("Discard"), QStringLiteral("丢弃") },
            { QStringLiteral("Don't Save"), QStringLiteral("不保存") },
            { QStringLiteral("Close without Saving"), QStringLiteral("关闭且不保存") },
            { QStringLiteral("Help"), QStringLiteral("帮助") },
            { QStringLiteral("Apply"), QStringLiteral("应用") },
            { QStringLiteral("Reset"), QStringLiteral("重置") },
            { QStringLiteral("Restore Defaults"), QStringLiteral("恢复默认值") },
        };
        QString text = QString::fromUtf8(sourceText);
        QChar mnemonic;
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        if (amp >= 0 && amp + 1 < text.size()) {
            mnemonic = text.at(amp + 1).toUpper();
            text.remove(amp, 1);
        }
        const auto it = chinese.constFind(text);
        if (it == chinese.constEnd())
            return {};
        return mnemonic.isNull() ? *it : *it + QStringLiteral("(&") + mnemonic + QLatin1Char(')');
    }
};

} // namespace

bool installQtTranslations()
{
    static bool installed = false;
    static bool found = false;
    if (installed)
        return found;
    installed = true;
    // Searched last-installed first: Qt's own translation wins where it has a text, ours fills its gaps.
    QCoreApplication::installTranslator(new ButtonTextTranslator(QCoreApplication::instance()));
    auto *qt = new QTranslator(QCoreApplication::instance());
    found = qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (found)
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    return found;
}

void initialiseApplication()
{
    QApplication::setApplicationName(QStringLiteral("verdalo"));
    // The program writes every date itself as yyyy-mm-dd and every time as hh:mm:ss; the locale only affects
    // what Qt shows by default, which should match.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    installQtTranslations();
    WindowRules::install();
}

std::unique_ptr<DataModule> openDataModule(const AppPaths &paths, QWidget *parent)
{
    // A restore chosen in the menu is done now, before anything has the database open.
    if (const auto restored = PendingRestore::apply(paths, QDateTime::currentDateTime()))
        MessageBox::information(parent, restored->message);
    if (const QString failed = AutomaticBackup::takeFailure(paths); !failed.isEmpty())
        MessageBox::information(parent, failed);
    auto dm = std::make_unique<DataModule>(paths);
    const StartupReport report = dm->start();
    if (!report.ok()) {
        MessageBox::information(parent, report.message, report.detail);
        if (report.outcome == StartupReport::Outcome::MainFailed && dm->isNetwork()) {
            // The database settings tool of this program writes kf.ini for the network edition.
            QTextStream(stderr)
                << QStringLiteral("请用 verdalo-dbsetup --data \"%1\" config 设置数据库服务器。").arg(paths.dataDir())
                << Qt::endl;
        }
        return nullptr;
    }
    for (const QString &notice : report.notices)
        MessageBox::information(parent, notice);
    installDefaultTemplates(paths);
    return dm;
}

} // namespace verdalo
