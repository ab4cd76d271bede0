#include "app/Startup.h"
#include "app/Tlogin.h"
#include "data/AppContext.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace verdalo;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    initialiseApplication();

    const AppPaths paths(AppPaths::resolveDataDir(QApplication::arguments()));
    auto dataModule = openDataModule(paths);
    if (!dataModule)
        return 1;

    AppContext ctx { *dataModule, {} };
    if (dataModule->isNetwork())
        ctx.background = std::make_unique<DbWorker>([&data = *dataModule] { return data.openMainAgain(); });
    Tlogin login(ctx);
    login.show();
    // One line on the terminal once the login window is up: the start-up scripts and an operator starting the
    // program without a screen (offscreen) know it is ready.
    QTimer::singleShot(0, &login, [&paths] {
        std::printf("%s\n", qUtf8Printable(QStringLiteral("登录窗口已打开（数据文件夹：%1）").arg(paths.dataDir())));
        std::fflush(stdout);
    });
    return app.exec();
}
