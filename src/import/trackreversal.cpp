/*
 * Takes a working-history row back out of its sheet by booking the reverse trade and then deleting
 * the row, both inside one transaction. If the booking is refused or the delete fails, both roll
 * back together. The delete statement is prepared once per database generation, and a close
 * listener finalizes it. Both readRow overloads expect the columns in the order selectColumns
 * gives them.
 */
#include "import/trackreversal.h"

#include "book/booking.h"
#include "core/context.h"
#include "core/failure.h"
#include "core/numbertext.h"

#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

namespace kav {

TrackReversal::TrackReversal(AppContext &ctx, BookingEngine &booking) : m_ctx(ctx), m_booking(booking)
{
    // On close, the prepared delete is finalized and the mark is set to -1, so the next prepare
    // rebuilds the statement on the reopened handle.
    m_closeListener = m_ctx.db.addCloseListener([this] {
        m_delete.finalize();
        m_preparedFor = -1;
    });
}

TrackReversal::~TrackReversal()
{
    // The listener captures this object, so it is removed here to keep a later close from touching
    // a destroyed object.
    m_ctx.db.removeCloseListener(m_closeListener);
}

QString TrackReversal::selectColumns()
{
    // The order here must match both readRow overloads: rowid is index 0 and Charge is index 13.
    return QStringLiteral("rowid, Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, Units_CF, Sheet, "
                          "Exchange, Charge");
}

TrackRow TrackReversal::readRow(const QSqlQuery &q)
{
    TrackRow r;
    r.rowid = q.value(0).toLongLong();
    r.Dated = q.value(1).toString();
    r.F_O = q.value(2).toString();
    r.Strike = q.value(3).toDouble();
    r.Units = q.value(4).toInt();
    r.Traded = q.value(5).toDouble();
    r.TradeNo = q.value(6).toLongLong();
    r.TradeNum = q.value(7).toString();
    r.Timed = q.value(8).toString();
    r.DatedSort = q.value(9).toInt();
    r.Units_CF = q.value(10).toInt();
    r.Sheet = q.value(11).toString();
    r.Exchange = q.value(12).toString();
    // A NULL charge stays an empty optional rather than 0, so older rows keep their charge as
    // unknown.
    if (!q.value(13).isNull())
        r.Charge = q.value(13).toDouble();
    return r;
}

TrackRow TrackReversal::readRow(const SqliteStatement &q)
{
    TrackRow r;
    r.rowid = q.int64(0);
    r.Dated = q.text(1);
    r.F_O = q.text(2);
    r.Strike = q.real(3);
    r.Units = q.integer(4);
    r.Traded = q.real(5);
    r.TradeNo = q.int64(6);
    r.TradeNum = q.text(7);
    r.Timed = q.text(8);
    r.DatedSort = q.integer(9);
    r.Units_CF = q.integer(10);
    r.Sheet = q.text(11);
    r.Exchange = q.text(12);
    if (!q.isNull(13))
        r.Charge = q.real(13);
    return r;
}

QString TrackReversal::unreversibleReason(const TrackRow &row)
{
    if (!numberOf(row.TradeNum))
        return QStringLiteral("TradeNum \"%1\" is not a number").arg(row.TradeNum);
    return {};
}

QString TrackReversal::describe(const TrackRow &row)
{
    QString what = row.F_O;
    // Only options carry a strike in the message: a FUT or EQ row shows its type alone, any other
    // type gets " Strike " and its number.
    if (row.F_O != QLatin1String("FUT") && row.F_O != QLatin1String("EQ"))
        what += QStringLiteral(" Strike ") + numberText(row.Strike);
    return QStringLiteral("%1 %2, Quantity %3, Price %4, Sheet %5, TradeNo %6, TradeNum %7")
        .arg(row.Dated, what, numberText(row.Units), numberText(row.Traded), row.Sheet, QString::number(row.TradeNo),
             row.TradeNum);
}

bool TrackReversal::prepare(QString *error)
{
    // The generation is unchanged since the last prepare, so the statement still belongs to the
    // open handle.
    if (m_preparedFor == m_ctx.db.generation())
        return true;
    m_delete.finalize();
    if (!m_delete.prepare(m_ctx.db.handle(), "DELETE FROM TempTrack WHERE rowid = ?", error))
        return false;
    m_preparedFor = m_ctx.db.generation();
    return true;
}

bool TrackReversal::reverseAndDelete(const TrackRow &row, bool calExpense, const QString &timed, QString *why)
{
    const QString reason = unreversibleReason(row);
    if (!reason.isEmpty())
        return fail(why, reason);
    if (!prepare(why))
        return false;
    // The transaction opens before the booking, so the sheet change and the row's delete commit or
    // roll back together.
    Transaction tx(m_ctx.db);
    if (!tx.ok())
        return fail(why, tx.error());

    // The booking engine reads the trade number back as a number.
    const QString tradeNo2 = numberText(*numberOf(row.TradeNum));
    const QString sheet = row.Sheet.trimmed();
    // A row of 50 units is booked as -50, which undoes its position.
    const int qty = -row.Units;
    bool booked = false;
    if (row.F_O == QLatin1String("FUT"))
        booked = m_booking.ModifyFuture(sheet, qty, row.Traded, -1, tradeNo2, timed, true, calExpense, row.Exchange,
                                        row.Charge);
    else if (row.F_O == QLatin1String("EQ"))
        booked = m_booking.ModifyEquity(sheet, qty, row.Traded, -1, tradeNo2, timed, true, calExpense, row.Exchange,
                                        row.Charge);
    else
        booked = m_booking.ModifyOption(sheet, row.Strike, row.F_O, qty, row.Traded, -1, tradeNo2, timed, true,
                                        calExpense, row.Exchange, row.Charge);
    if (!booked) {
        tx.rollback();
        return fail(why, QStringLiteral("its reversal was refused by the sheet %1").arg(sheet));
    }

    // Clears the statement's last run before the new rowid is bound.
    m_delete.reset();
    m_delete.bind(1, int64_t(row.rowid));
    if (!m_delete.exec()) {
        const QString error = m_delete.error();
        tx.rollback();
        return fail(why, error);
    }
    // Zero changes means the row is already gone. Rolling back then also undoes the booking just
    // made, so the position is not reversed twice.
    if (sqlite3_changes(m_ctx.db.handle()) != 1) {
        tx.rollback();
        return fail(why, QStringLiteral("the trade is no longer in the history"));
    }
    if (!tx.commit())
        return fail(why, tx.error());
    return true;
}

} // namespace kav
