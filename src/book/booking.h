#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace kav {

class AppContext;
class ChargesInForce;
class SheetBook;

// Books one trade into its sheet: the position (units and average price, or the realised amount
// once flat), the trade's charges in the sheet's expense column and the history row. Every trade
// of every source comes through here. Each booking is one level of the transaction guard, so a
// position never stands without its history row.
// Which sheet an equity booking goes to: a new trade to the nearest sheet of its symbol, a
// booking that adjusts a position held (a corporate action's leg) to that position's own sheet.
enum class EquitySheet { Nearest, Given };

class BookingEngine {
public:
    BookingEngine(AppContext &ctx, SheetBook &sheets, const ChargesInForce &charges);
    ~BookingEngine();

    // qty: signed units (buys positive); Price in rupees; tradeno: the exchange's number, 0 when
    // none, -1 for a reversal; TradeNo2: the history row's TradeNum; Timed: "dd/MM/yyyy HH:mm:ss".
    // The history row keeps the charge the booking added. A reversal is given the reversed row's
    // `bookedCharge` and takes back exactly that; without it (a row from before the charge was
    // kept) the charge is worked out again from the charges in force. An equity reversal goes back
    // into the sheet it names, where the reversed trade stands.
    bool ModifyFuture(const QString &sheet, int qty, double Price, qint64 tradeno, const QString &TradeNo2,
                      const QString &Timed, bool DBEntry, bool CalExpense, const QString &Exchange,
                      std::optional<double> bookedCharge = std::nullopt);
    bool ModifyEquity(const QString &sheet, int qty, double Price, qint64 tradeno, const QString &TradeNo2,
                      const QString &Timed, bool DBEntry, bool CalExpense, const QString &Exchange,
                      std::optional<double> bookedCharge = std::nullopt, EquitySheet target = EquitySheet::Nearest);
    bool ModifyOption(const QString &sheet, double strike, const QString &OptionType, int qty, double Price,
                      qint64 tradeno, const QString &TradeNo2, const QString &Timed, bool DBEntry,
                      bool CalExpense, const QString &Exchange, std::optional<double> bookedCharge = std::nullopt);

    // Set by the manual trade window just before it books: that one booking's history row is
    // dated on the sheet's valuation day and stamped now. The next booking takes the mark and
    // clears it, so no other trade is ever dated as a typed one.
    bool boolDialogEntry = false;

    // Why the last booking was not made: the error it logged, or the reason of a quiet refusal.
    const QString &whyNotBooked() const { return m_whyNotBooked; }

private:
    enum class Leg { Future, Equity, Option };
    struct ExactCosts;
    struct Trade;
    bool book(const Trade &t);
    // The booking's steps, in order.
    struct Work;
    bool bookChecked(const Trade &t, QString *error, bool *refused);
    bool toEquitySheet(Work &w, QString *error, bool *refused);
    bool readPosition(Work &w, QString *error, bool *refused);
    bool valuationDay(Work &w, QString *error);
    bool newPosition(Work &w, QString *error);
    static QString historyKind(const Work &w);
    bool costBefore(Work &w, double *cost, QString *error);
    bool learnCostsOf(const QString &sheet, QString *error);
    bool writePosition(Work &w, QString *error);
    void rememberPosition(Leg leg, qint64 row, long long units, double traded);
    bool writeHistoryRow(Work &w, QString *error);
    bool addOptionExpense(Work &w, QString *error);
    bool prepare(QString *error);

    struct SheetRow;
    struct StrikeRow;
    bool nearestSheetOf(const QString &sheet, QString *nearest, QString *error);
    bool readSheetRow(const QString &sheet, SheetRow *data, std::optional<qint64> *rowid, QString *error,
                      bool *refused);
    bool readStrikeRow(const QString &sheet, double strike, const QString &optionType, StrikeRow *data,
                       std::optional<qint64> *rowid, bool *found, QString *error);
    void checkMemo();
    bool schemaOfMemo();

    AppContext &m_ctx;
    SheetBook &m_sheets;
    const ChargesInForce &m_charges;
    // What the bookings learnt of the sheets, kept from one booking to the next while the
    // database has been through nothing else (its stamp stands still) and its schema is the
    // same: the nearest sheet of each sheet an equity trade named, and the rows a booking reads
    // (each the only one of its name), with what the bookings wrote into them. A refused booking
    // lets all of it go.
    struct Memo;
    std::unique_ptr<Memo> m_memo;
    // The unrounded cost (sum of units x price) behind each position the bookings wrote or read
    // from the history, with the units and the rounded average the row held with it: the row
    // stores four decimals, and a cost built on those would drift from the history's with every
    // trade. A row that no longer holds those figures was changed elsewhere: its cost comes from
    // the history again.
    std::unique_ptr<ExactCosts> m_costs;
    QString m_whyNotBooked;
    struct Statements;
    int m_preparedFor = -1;
    int m_closeListener = 0;
    std::unique_ptr<Statements> m_sql;
};

// An index sheet ("*NIFTY*", "*CNXIT*", letter case as written): it holds no equity.
bool IsIndexSheet(const QString &sheet);

// "27/01/2011" -> 20110127; 0 when the text is not such a date.
int GetDatedSort(const QString &dateText);

} // namespace kav
