#pragma once

#include "shell/gridedits.h"
#include "shell/ui/portfoliolistwindow.h"

#include <QPointer>

namespace kav {

class Program;
class SheetWindowBinding;
class StartupChain;

// The portfolio list's view of the program: the sheet window and the main window.
class ProgramPortfolioHost final : public PortfolioListHost, public SheetWindowRefresh {
public:
    ProgramPortfolioHost(StartupChain &chain, Program &program) : m_chain(chain), m_program(program) {}
    ~ProgramPortfolioHost() override;

    QPointer<Form1> list;

    void openSheet(const QString &sheet) override;
    QWidget *sheetWindow() override;
    void layoutMainWindow() override;
    void DaysReducePopUp() override;
    void sheetDeleted(const QString &sheet) override;
    void newSheet() override;
    void corporateAction() override;
    void strikeProfileSaved() override;
    void QuitApplication() override;
    SheetWindowRefresh *sheetWindowRefresh() override;
    bool hasActiveChild() override;
    bool listIsActiveChild() override;

    void setRefreshFlags() override;
    void RefreshFlexGrids() override;
    void setValuationDate(const QString &date, const QString &dateTime) override;

    // Brings a child window of the main window to the front with the focus.
    static void activate(QWidget *child);

private:
    // The sheet window's binding, the window made first when there is none.
    SheetWindowBinding *sheetWindowBinding();

    StartupChain &m_chain;
    Program &m_program;
};

} // namespace kav
