/*
 * Starts the program for tests and seeds sheets, ScriptMaster rows and trade-folder rows.
 * startProgram runs the splash and the log-in through startAndLogIn, then finds the Program object
 * among the startup chain's children and points its live-price feed at ports the chain owns. The
 * sheet and folder helpers write through the fixture's sheets and database and through the
 * program's path list.
 */
#include "support/programstart.h"

#include "import/tradefilepathlist.h"
#include "shell/ui/frmLogin.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSplash.h"
#include "shell/ui/onlineswitch.h"
#include "support/priceports.h"
#include "support/programlogin.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QSqlQuery>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kav::test {

Program *startProgram(BookFixture &f, std::unique_ptr<StartupChain> &chain,
                      const std::function<void(frmLogin &)> &atLogIn)
{
    if (const QString why = startAndLogIn(f.ctx(), chain, atLogIn); !why.isEmpty()) {
        // The scripted UI's texts are joined into the failure message to show what the program
        // said before the step failed.
        ADD_FAILURE() << why.toStdString() << ": " << f.ui().texts().join(" | ").toStdString();
        return nullptr;
    }
    auto *program = chain->findChild<Program *>();
    if (!program || !program->sheetWindow()) {
        ADD_FAILURE() << "no program or no sheet window";
        // A program found without a sheet window is still returned after the test has been failed.
        return program;
    }
    // The chain holds the bound price-server socket, so the port stays reserved for as long as the
    // chain lives.
    program->onlinePrices().feed().setPorts(ownPricePorts(chain.get()));
    return program;
}

bool addSheetRows(BookFixture &f, const QString &symbol, const QDate &expiry)
{
    NewSheet s;
    s.symbol = symbol;
    s.name = symbol;
    s.sheet = MakeSheetId(symbol, expiry);
    s.expiry = expiry.toString("dd/MM/yyyy");
    s.createdOn = "01/12/2026";
    // expSort packs the expiry as a yyyymmdd integer, so expiries sort in date order when compared
    // as numbers.
    s.expSort = expiry.year() * 10000 + expiry.month() * 100 + expiry.day();
    s.middle = 1500;
    s.below = 2;
    s.strikeStep = 100;
    s.callIV = 20;
    s.putIV = 22;
    s.intRate = 7;
    return f.sheets().CreateSheetRows(s);
}

bool addSeriesSheet(BookFixture &f, const QString &symbol, int lotSize)
{
    if (!addSheetRows(f, symbol, QDate(2026, 12, 29)))
        return false;
    QSqlQuery q(f.ctx().db.sql());
    q.prepare("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES (?, ?)");
    q.addBindValue(symbol);
    q.addBindValue(lotSize);
    // The sheet rows already exist when this insert fails, so a false result can leave a sheet
    // without its ScriptMaster row.
    return q.exec();
}

QString addF8TradeFolder(BookFixture &f, Program &program)
{
    const QString folder = f.file("terminal/fo");
    QDir().mkpath(folder);
    TradeFilePathRow row;
    row.Exchange = "NSE";
    row.Segment = "FO";
    row.FolderPath = folder;
    row.DateFormat = "mmdd";
    row.PostFix = "trd";
    row.Button = "F8";
    row.Load = "1";
    program.pathList().add(row);
    return folder;
}

} // namespace kav::test
