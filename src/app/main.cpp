#include "core/context.h"
#include "core/ui/qtuserinterface.h"
#include "shell/ui/frmMDI.h"
#include "store/installroot.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

#ifndef KAVIRON_VERSION
#define KAVIRON_VERSION "0.0.0"
#endif

int main(int argc, char **argv)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && (platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland"))) {
        std::fprintf(stderr, "kaviron: no display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                             "Start it from a desktop session, or under Xvfb: xvfb-run ./dev run\n");
        return 2;
    }

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Varnex"));
    QCoreApplication::setApplicationName(QStringLiteral("Kaviron"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVIRON_VERSION));

    kav::SystemClock clock;
    kav::QtUserInterface ui;
    kav::AppContext ctx(kav::InstallPaths(kav::InstallPaths::defaultRoot()), clock, ui);

    QString error;
    if (!kav::OpenInstallRoot(ctx, &error)) {
        QMessageBox::critical(nullptr, QStringLiteral("Kaviron"),
                              QStringLiteral("Cannot open the install folder %1:\n%2").arg(ctx.paths.root(), error));
        return 1;
    }
    ctx.log.LogEvent(ctx.strClientID, QStringLiteral("Varnex Application Started"));

    kav::frmMDI mdi(ctx, ui);
    mdi.show();
    return app.exec();
}
