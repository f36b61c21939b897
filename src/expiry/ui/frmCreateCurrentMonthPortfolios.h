#pragma once

#include <QDialog>

#include <functional>

class QListWidget;
class QPushButton;

namespace kav {

class AppContext;
class SheetBook;

// "Create Portfolios": the symbols that have later sheets but none expiring on the square-off
// date, each ticked; OK creates the ticked ones and stays open.
class frmCreateCurrentMonthPortfolios : public QDialog {
    Q_OBJECT
public:
    frmCreateCurrentMonthPortfolios(AppContext &ctx, SheetBook &sheets, QWidget *parent = nullptr);

    // Adds the entries of "SYMBOL,dd/MM/yyyy|SYMBOL,dd/MM/yyyy|" and ticks every entry.
    void FillListCreatePortfolios(const QString &strList);
    // The entries as they stand, for the offer run again while the dialog is open.
    void replaceList(const QString &strList);
    QStringList entries() const;

    void cmdOK_Click();
    void cmdExit_Click();

    // Run after OK when the last ticked entry made its sheet: the square-off window's refill.
    std::function<void()> FillAutoSqareOff;

private:
    AppContext &m_ctx;
    SheetBook &m_sheets;
    QListWidget *List1 = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExit = nullptr;
};

} // namespace kav
