// The run's engines: made once with the root, handed to the windows that need them.
#include "app/programhooks.h"

#include "app/portfoliohost.h"
#include "app/waitingparts.h"
#include "core/context.h"
#include "core/ui/flexgrid.h"
#include "shell/session.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/onlineswitch.h"

#include <QTimer>

namespace kav {

Program::Program(StartupChain &chain)
    : QObject(&chain), m_chain(chain), m_session(chain.session()), m_sheets(m_session.ctx),
      m_booking(m_session.ctx, m_sheets, m_session.charges), m_revaluation(m_session.ctx, m_session.charges),
      m_rebuild(m_session.ctx, m_sheets), m_days(m_session.ctx, m_revaluation),
      m_import(m_session.ctx, m_sheets, m_booking, *this, *this), m_pathList(m_session.ctx),
      m_loadView(
          m_session.ctx,
          [this]() -> QWidget * {
              if (frmMDI *main = m_chain.mainWindow())
                  return main;
              return m_sheetWindow.data();
          },
          [this] {
              const frmMDI *main = m_chain.mainWindow();
              return main && main->tmrOnlineLoad->isActive();
          }),
      m_loads(m_import, m_pathList, m_loadView), m_sqlLoad(m_import, m_loadView),
      m_portfolio(std::make_unique<ProgramPortfolioHost>(chain, *this)), m_dynamicDelta(m_session.ctx)
{
    // BSE contract codes by the session's calendar, cash trades through its NSE-BSE map.
    m_import.useReferenceData(m_session.calendar, m_session.symbolMaps);
    // A new contract table empties the list's live price grid (the context outlives the root).
    m_session.ctx.prices.resetLivePriceGrid = [program = QPointer<Program>(this)] {
        if (program)
            program->m_livePriceGrid.clear();
    };
    // With [LoadThruSQL] on, F8, Ctrl+F8 and Shift+F8 read the trade server.
    m_loads.SQLTradeLoad_Click = [this](int server) { m_sqlLoad.SQLTradeLoad_Click(server); };
    // The start reads the list before the main window counts as loaded; a later reading (the
    // preferences' Update) tells of a drive that is not ready.
    m_pathList.setTellDriveNotReady([this] { return m_session.varBoolMDILoaded; });
}

Program::~Program()
{
    // The binding lets go of the engines before they go.
    m_online.reset();
    delete m_binding;
    m_portfolio.reset();
}

ShellHooks ProgramHooks(StartupChain &chain)
{
    return (new Program(chain))->shellHooks();
}

OnlinePrices &Program::onlinePrices()
{
    if (!m_online) {
        frmMDI *mdi = m_chain.mainWindow();
        OnlinePrices::Services services;
        services.tradeLoadRunning = [this] { return m_import.loadRunning(); };
        services.clearLivePriceGrid = [this] { m_livePriceGrid.clear(); };
        services.RefreshFlexGridscommon = [this](const QString &sheet) { RefreshFlexGridscommon(sheet); };
        services.revaluation = &m_revaluation;
        services.refreshPortfolioList = [this] { refreshPortfolioList(); };
        m_online = std::make_unique<OnlinePrices>(m_session, mdi ? mdi->tmrOnlinePrice : nullptr, std::move(services));
    }
    return *m_online;
}

void Program::checkWiring(const QString &group, const QStringList &unset, const QStringList &waitingButSet)
{
    const QStringList faults = kav::wiringFaults(group, unset, waitingButSet);
    for (const QString &f : faults)
        m_session.ctx.log.LogError(f, QStringLiteral("WIRING"));
    m_wiringFaults << faults;
}

QWidget *Program::ownerOf(const QPointer<frmMDI> &main, QWidget *fallback)
{
    return main ? static_cast<QWidget *>(main.data()) : fallback;
}

} // namespace kav
