/*
 * Test fixture for importing trades. It builds a TradeImport over the book fixture's context,
 * sheets and engine, and passes itself as both the valuation and the window interface, so every
 * window or revaluation call is recorded as text in windowCalls or revalued. Trade files are
 * written under the install root's trades folder with CR LF endings. `load` runs FillSheetArray
 * before the dispatcher, and newLogLines reads only what the log gained after construction. The
 * line builders fill numbered placeholders to make comma-separated trade records in each exchange
 * layout.
 */
#include "support/importfixture.h"

#include "core/textfile.h"
#include "store/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kav::test {

ImportFixture::ImportFixture(QDateTime now) : BookFixture(std::move(now)), m_calendar(clock())
{
    // The folder must exist before writeTradeFile or appendTradeFile opens files in it.
    QDir().mkpath(file(QStringLiteral("trades")));
    // `*this` is passed twice: once as the ImportValuation and once as the ImportWindows.
    m_import = std::make_unique<TradeImport>(ctx(), sheets(), engine(), *this, *this);
    // The log's current size is where newLogLines starts; QFileInfo gives 0 for a missing log, and
    // then the whole log counts as new.
    m_logStart = QFileInfo(ctx().log.fileName()).size();
}

void ImportFixture::RecalcAvgQty(const QString &sheet, const QString &exchange)
{
    windowCalls << QStringLiteral("RecalcAvgQty(%1,%2)").arg(sheet, exchange);
}

void ImportFixture::setSheetSelectorEnabled(bool enabled)
{
    windowCalls << QStringLiteral("Combo1.Enabled=%1").arg(enabled);
}

void ImportFixture::setSheetWindowToday(const QDate &d)
{
    windowCalls << QStringLiteral("txtToday=") + d.toString(QStringLiteral("dd/MM/yyyy"));
}

void ImportFixture::lblLastTrade(const QString &text)
{
    windowCalls << QStringLiteral("lblLastTrade=") + text;
    // The call is recorded before the callback runs, so a callback that inspects windowCalls
    // already sees it.
    if (onLastTrade)
        onLastTrade(text);
}

void ImportFixture::chooseSeries(const QDate &inMonth)
{
    // Holidays are loaded before the series dates are worked out from the chosen month, and then
    // the import gets the refreshed calendar together with its existing symbol maps.
    m_calendar.LoadHolidays(ctx());
    m_calendar.setLoginSeriesExpiry(inMonth);
    m_calendar.LoadSeriesDates();
    m_import->useReferenceData(m_calendar, m_import->symbolMaps());
}

void ImportFixture::useTestCharges()
{
    addChargesRow({{"BROK_F", 0.0001}, {"BROK_O_P", 0.001}}, QVariant(), 20000101);
    QString error;
    // A failure here stops the current test and reports the database error.
    ASSERT_TRUE(charges().ChangeCharges(ctx().db, 20261214, nullptr, &error)) << error.toStdString();
}

QString ImportFixture::writeTradeFile(const QString &name, const QStringList &lines)
{
    const QString path = tradeFile(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    for (const QString &l : lines)
        f.write(l.toLatin1() + "\r\n");
    return path;
}

void ImportFixture::appendTradeFile(const QString &name, const QStringList &lines)
{
    QFile f(tradeFile(name));
    // Append creates the file when it is missing; the new lines follow whatever the file already
    // ended with.
    ASSERT_TRUE(f.open(QIODevice::Append));
    for (const QString &l : lines)
        f.write(l.toLatin1() + "\r\n");
}

void ImportFixture::load(const QString &path, const QString &hint, int loadDate)
{
    m_import->FillSheetArray();
    m_import->TradeLoadSheetTextALL(path, hint, loadDate);
}

void ImportFixture::setSetting(const QString &key, const QString &value)
{
    // A linear search of the key table, where each entry holds a pointer to a Settings member
    // inside a variant.
    for (const SettingKeyDef &def : settingKeys()) {
        if (def.key != key)
            continue;
        Settings &s = ctx().settings;
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<T, int>)
                    s.*member = value.toInt();
                else if constexpr (std::is_same_v<T, double>)
                    s.*member = value.toDouble();
                else if constexpr (std::is_same_v<T, bool>)
                    s.*member = value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || value == "1";
                else
                    s.*member = value;
            },
            def.field);
        // Only the first entry with this key is set.
        return;
    }
    ADD_FAILURE() << "no settings key " << key.toStdString();
}

QStringList ImportFixture::newLogLines()
{
    QFile f(ctx().log.fileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Seeking to the saved size skips every line written before the fixture was built.
    f.seek(m_logStart);
    return splitLines(QString::fromLatin1(f.readAll()));
}

QString nfoLine(qint64 tradeNo, const QString &instrument, const QString &symbol, const QString &expiry,
                const QString &strike, const QString &optType, int buySell, const QString &qty,
                const QString &price, const QString &time, qint64 orderNo)
{
    // Each arg call fills the lowest-numbered placeholders that are left, so the chain maps its
    // arguments in order onto %1 to %11; %3%4 joins expiry and strike into one field, and %10 puts
    // the time into two fields.
    return QStringLiteral("%1,11,%2,%3,%4,%5,%6,%3%4,1,RL,NL,4411,1,%7,%8,%9,2,CLI1,,OPEN,UNCOVER,%10,%10,%11,"
                          "1111111111,0")
        .arg(tradeNo)
        .arg(instrument, symbol, expiry, strike, optType)
        .arg(buySell)
        .arg(qty, price, time)
        .arg(orderNo);
}

QString neqLine(qint64 tradeNo, const QString &symbol, const QString &series, int buySell, const QString &qty,
                const QString &price, const QString &time, qint64 orderNo)
{
    // The symbol fills %2 twice: once as the symbol and once in front of " LTD" as the name field.
    return QStringLiteral("%1,11,%2,%3,%2 LTD,1,RL,NL,4411,1,%4,%5,%6,2,CLI1,,OPEN,UNCOVER,x,%7,%7,%8,0,0")
        .arg(tradeNo)
        .arg(symbol, series)
        .arg(buySell)
        .arg(qty, price, time)
        .arg(orderNo);
}

QString commodityLine(bool odin, qint64 tradeNo, const QString &instrument, const QString &symbol,
                      const QString &expiry, const QString &strike, const QString &optType, int buySell,
                      const QString &qty, const QString &price, const QString &time, qint64 orderNo)
{
    // The non-ODIN commodity layout has the same fields as the futures-and-options line, so
    // nfoLine builds it.
    if (!odin)
        return nfoLine(tradeNo, instrument, symbol, expiry, strike, optType, buySell, qty, price, time, orderNo);
    return QStringLiteral("%1,11,MCX,%2,%3,%4,%3%4,%5,%6,1,RL,NL,4411,1,x,%7,%8,%9,2,CLI1,,OPEN,UNCOVER,y,%10,%10,%11,0")
        .arg(tradeNo)
        .arg(instrument, symbol, expiry, strike, optType)
        .arg(buySell)
        .arg(qty, price, time)
        .arg(orderNo);
}

} // namespace kav::test
