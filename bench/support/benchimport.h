#pragma once

#include "import/tradeimport.h"

namespace kav::bench {

// A load with no window open: the revaluation after the load is left out of what is timed.
class HeadlessImport : public ImportValuation, public ImportWindows {
public:
    void RefreshFlexGridscommon(const QString &) override {}
    void RecalcAvgQty(const QString &, const QString &) override {}
    void CalcTodayPositions() override {}
    int openSheetWindows() override { return 0; }
    void setSheetSelectorEnabled(bool) override {}
    int FindSheetWindow(const QString &) override { return -1; }
    QString txtSymbol() override { return {}; }
    void setSheetWindowToday(const QDate &) override {}
    void refreshSheetWindow() override {}
    void lblLastTrade(const QString &) override {}
    void FillSheetCombo() override {}
    void clearHideBalance() override {}
    bool tmrOnlinePriceEnabled() override { return false; }
    void Form1_RefreshFlexGrid() override {}
    void Form1_mnuOpen_Click() override {}
    void MDIForm_Resize() override {}
    bool mnuSpanLoadEnabled() override { return false; }
    QString strLastFilePath() override { return {}; }
    void RunSpanCalculation(const QString &) override {}
    void mnuSpanLoad_Click() override {}
};

} // namespace kav::bench
