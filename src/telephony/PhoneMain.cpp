// verdalo-phone: plays the telephone for a program that runs with the simulated box on the same data folder.
#include "core/AppPaths.h"
#include "telephony/SimulatedBoxServer.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTextStream>

using namespace verdalo;

namespace {

// Prints the usage text to standard error and gives exit status 2, which keeps a wrongly written
// command apart from the status 1 that main returns when the program cannot be reached or answers
// with an error.
int usage(QTextStream &err)
{
    err << "用法: verdalo-phone [--data 文件夹] 命令 [--line 线路]\n"
           "  ring 号码     来电（号码由模拟来电盒报出）\n"
           "  offhook       摘机\n"
           "  onhook        挂机\n"
           "  dtmf 数字     拨号\n"
           "  fault         该线路的下一次操作出错\n"
           "线路从 0 起编号，默认 0。\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    QStringList words;
    QString line = QStringLiteral("0");
    // --data and --line take the next argument as their value; the data-folder forms are only
    // skipped here, because the whole argument list, these included, is passed to
    // AppPaths::resolveDataDir below.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if ((a == QLatin1String("--data") || a == QLatin1String("--line")) && i + 1 < args.size()) {
            if (a == QLatin1String("--line"))
                line = args[i + 1];
            ++i;
        } else if (a.startsWith(QLatin1String("--line="))) {
            // Seven is the length of "--line=", so "--line=3" leaves "3".
            line = a.mid(7);
        } else if (a.startsWith(QLatin1String("--data="))) {
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            return usage(err);
        } else {
            words << a;
        }
    }
    static const QStringList withArgument { QStringLiteral("ring"), QStringLiteral("dtmf") };
    static const QStringList bare { QStringLiteral("offhook"), QStringLiteral("onhook"), QStringLiteral("fault") };
    const QString cmd = words.value(0);
    // A command with an argument needs exactly two words ("ring 123", "dtmf 5") and a bare one
    // exactly one ("onhook"); anything else, an empty command line included, gets the usage text.
    if (!((withArgument.contains(cmd) && words.size() == 2) || (bare.contains(cmd) && words.size() == 1)))
        return usage(err);
    bool lineOk = false;
    // Only that the line is a whole number is checked here; a negative or too high line passes and
    // is left to the answer of the program on the other end.
    line.toInt(&lineOk);
    if (!lineOk)
        return usage(err);

    const QString path = SimulatedBoxServer::socketPath(AppPaths::resolveDataDir(args));
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(3000)) {
        err << "没有以模拟来电盒运行的程序（" << path << "）：" << socket.errorString() << '\n';
        return 1;
    }
    socket.write((words.join(QLatin1Char(' ')) + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8());
    // Reads until a whole answer line has arrived; each wait allows five seconds, and a wait that
    // runs out ends the command with status 1.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(5000)) {
            err << "程序没有回答：" << socket.errorString() << '\n';
            return 1;
        }
    }
    const QString answer = QString::fromUtf8(socket.readLine()).trimmed();
    if (answer != QLatin1String("ok")) {
        // An answer other than "ok" is printed from after its first space onward; with no space at
        // all, indexOf gives -1, so mid(0) prints the whole answer.
        err << answer.mid(answer.indexOf(QLatin1Char(' ')) + 1) << '\n';
        return 1;
    }
    return 0;
}
