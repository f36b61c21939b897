#include "app/programhooks.h"
#include "core/context.h"
#include "core/supervisedprocess.h"
#include "core/ui/qtuserinterface.h"
#include "import/workbookreader.h"
#include "shell/rememberedlogin.h"
#include "shell/singleinstance.h"
#include "shell/ui/startupchain.h"
#include "store/osservices.h"

#include <QApplication>

#include <cstdio>

#ifndef KAVIRON_VERSION
#define KAVIRON_VERSION "0.0.0"
#endif
#ifndef KAVIRON_FILE_VERSION
#define KAVIRON_FILE_VERSION "0.0.0.0"
#endif

KAVIRON_EMBED_FILE_VERSION(KAVIRON_FILE_VERSION);

int main(int argc, char **argv)
{
    // Started by itself to read an outside workbook: that, and nothing of the program.
    if (const auto code = kav::RunWorkbookReaderIfAsked(argc, argv))
        return *code;
    // Started by itself to run an outside program so that nothing of it outlives its run.
    if (const auto code = kav::RunSupervisorIfAsked(argc, argv))
        return *code;

    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && (platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland"))) {
        std::fprintf(stderr, "kaviron: no display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                             "Start it from a desktop session, or under Xvfb: xvfb-run ./dev run\n");
        return 2;
    }

    // Before the desktop libraries look for a session bus: no bus daemon of ours outlives the program.
    kav::RememberedLogin::switchOffMissingSessionBus();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Varnex"));
    QCoreApplication::setApplicationName(QStringLiteral("Kaviron"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVIRON_VERSION));
    QApplication::setQuitOnLastWindowClosed(false); // the start-up chain says when the program ends

    const kav::InstallPaths paths(kav::InstallPaths::defaultRoot());
    kav::QtUserInterface ui;
    // A copy already running on this install root comes to the front; this one ends untouched.
    kav::SingleInstance instance(paths.root());
    if (!instance.start()) {
        if (instance.refusal().isEmpty())
            return 0;
        std::fprintf(stderr, "kaviron: %s\n", qPrintable(instance.refusal()));
        ui.messageBox(instance.refusal(), kav::MsgButtons::Ok, kav::MsgIcon::Critical, QString(), 1);
        return 1;
    }

    kav::SystemClock clock;
    kav::AppContext ctx(paths, clock, ui);
    ctx.programFile = QCoreApplication::applicationFilePath();

    kav::StartupChain chain(ctx, {}, &ui);
    chain.setHooks(kav::ProgramHooks(chain));
    QObject::connect(&instance, &kav::SingleInstance::raiseRequested, &chain, &kav::StartupChain::raiseCurrentWindow);
    QObject::connect(&chain, &kav::StartupChain::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    chain.start();
    return app.exec();
}
