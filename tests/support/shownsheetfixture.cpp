/*
 * Builds the shown sheet's valuation and parameter commits on top of ValuationFixture, and lets a
 * test put a sheet on screen and type into its boxes. The constructor points the revaluation and
 * the rebuild at the shown valuation instead of the recording view, and wires its hooks to the
 * fixture's public fields. show() then fills the shown state from the database rows, and commit()
 * writes a box's text before handing the box to the commits.
 */
#include "support/shownsheetfixture.h"

#include "core/datetimeformat.h"
#include "store/scriptmaster.h"

#include <gtest/gtest.h>

namespace kav::test {

ShownSheetFixture::ShownSheetFixture(QDateTime now)
    : ValuationFixture(std::move(now)), m_shown(ctx(), charges(), revaluation()),
      m_commits(m_shown, rebuild(), decrement())
{
    revaluation().setView(&m_shown);
    rebuild().setView(&m_shown);
    ShownSheetHooks &h = m_shown.hooks();
    // These hooks read mainLoaded and online when they are called, so a test may change them after
    // construction.
    h.mainLoaded = [this] { return mainLoaded; };
    h.enableSheetChoice = [this](bool on) { sheetChoice << on; };
    h.setRefreshFlags = [this] { ++flagSets; };
    h.RefreshShownSheet = [this] {
        ++shownRefreshes;
        m_shown.Refresh(true, true);
    };
    h.onlinePrices = [this] { return online; };
}

void ShownSheetFixture::show(const QString &sheet)
{
    const QVariantMap row = sheetRow(sheet);
    ShownSheetState &s = state();
    s.txtSymbol = sheet;
    s.strSheetSymbol = row["Symbol"].toString();
    s.boxes.txtDays = boxText(row["Days"].toDouble());
    s.boxes.txtMarket = boxText(row["Market"].toDouble());
    s.boxes.txtCallIV = boxText(row["CallIV"].toDouble());
    s.boxes.txtPutIV = boxText(row["PutIV"].toDouble());
    s.boxes.txtIR = boxText(row["IntRate"].toDouble());
    s.boxes.txtExpiry = row["Expiry"].toString();
    s.boxes.txtToday = shortDate(ctx().clock.today());
    s.boxes.txtTodayTime = generalDate(ctx().clock.now());
    s.boxes.txtLotSize = QString::number(row["Above"].toInt());
    s.dblSheetDays = row["Days"].toDouble();
    s.dblSheetMarket = row["Market"].toDouble();
    s.dblSheetCallIV = row["CallIV"].toDouble();
    s.dblSheetPutIV = row["PutIV"].toDouble();
    // The rate is rounded to a whole number: 6.5 becomes 7.
    s.intSheetIntRate = int16_t(qRound(row["IntRate"].toDouble()));
    s.lngSheetToken = row["Above"].toInt();
    s.futltp = s.eqltp = s.dblSheetMarket;
    // With no ScriptMaster row for the symbol, lot size and exposure margin keep whatever the
    // state held before.
    if (const auto sm = findScriptMaster(ctx().db, s.strSheetSymbol)) {
        s.lngLotSize = sm->LotSize;
        s.dblExpMargin = sm->ExpMargin;
    }
}

void ShownSheetFixture::commit(ParameterBox box, const QString &text)
{
    SheetParameterBoxes &b = state().boxes;
    QString *target = nullptr;
    switch (box) {
    case ParameterBox::Days:
        target = &b.txtDays;
        break;
    case ParameterBox::Market:
        target = &b.txtMarket;
        break;
    case ParameterBox::CallIV:
        target = &b.txtCallIV;
        break;
    case ParameterBox::PutIV:
        target = &b.txtPutIV;
        break;
    case ParameterBox::IR:
        target = &b.txtIR;
        break;
    case ParameterBox::Reduce:
        target = &b.txtReduce;
        break;
    case ParameterBox::Token:
        target = &b.txtLotSize;
        break;
    }
    *target = text;
    m_commits.commit(box);
}

} // namespace kav::test
