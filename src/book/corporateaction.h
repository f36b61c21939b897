#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kav {

class AppContext;
class BookingEngine;
class PositionRebuild;
class SheetRevaluation;

// A bonus, split or dividend; its code is the bookings' TradeNum.
enum class CorporateActionKind { Bonus = -1, Split = -2, Dividend = -3 };

inline QString ActionCode(CorporateActionKind kind)
{
    return QString::number(int(kind));
}

// "Bonus", "Split" or "Dividend".
QString ActionName(CorporateActionKind kind);

// The ratio r of an action from the Old, New and Ratio boxes, or nothing when Apply must stay
// disabled: Old and New above 0 (for every action); bonus r = (Old + New) / Old, split
// r = New / Old, dividend r = the Ratio box (the amount per share); r above 0, and a bonus or
// split whose r rounds to 1.00 changes nothing.
std::optional<double> ActionRatio(CorporateActionKind kind, const QString &oldTerm, const QString &newTerm,
                                  const QString &ratioText);

// One open position of the symbol with its adjusted values.
struct ActionRow {
    QString Sheet;
    QString OptType; // "FUT", "EQ", or the strike row's C_P
    double Strike = 0;
    long long Units = 0;
    double Traded = 0;
    double NewStrike = 0;
    long long NewQty = 0;
    double NewTraded = 0;
};

// The adjusted values of a position under the action with ratio r.
void AdjustActionRow(CorporateActionKind kind, double r, ActionRow *row);

// The bonus rule that the window's edit check compares against, whatever the action.
double BonusStrike(double strike, double r);
long long BonusQty(long long units, double r);
double BonusTraded(double traded, double r);

// Books corporate actions through the booking engine and takes them back again.
class CorporateActions {
public:
    CorporateActions(AppContext &ctx, BookingEngine &booking, PositionRebuild &rebuild,
                     SheetRevaluation *revaluation = nullptr)
        : m_ctx(ctx), m_booking(booking), m_rebuild(rebuild), m_revaluation(revaluation)
    {
    }

    // The distinct symbols of the working sheets, sorted.
    bool ReadSymbols(QStringList *symbols, QString *error = nullptr);

    // The open positions of the symbol's working sheets (futures, equity, option strikes),
    // ordered by Sheet, Strike, OptType, each adjusted.
    bool ReadRows(const QString &symbol, CorporateActionKind kind, double r, QList<ActionRow> *rows,
                  QString *error = nullptr);

    // Whether the history holds this action of the symbol on the ex-date.
    bool Exists(const QString &symbol, CorporateActionKind kind, const QDate &exDate, bool *exists,
                QString *error = nullptr);

    // Books every changed row as two charge-free trades dated on the ex-date: the old position
    // closed at its own price and the new one opened. All rows go in one transaction: when a
    // booking fails nothing is booked and `failures` names each row that failed. The rows must
    // be the symbol's open positions as they stand now (their Units and Traded as read): when a
    // trade came in since they were read, nothing is booked and `*changed` is set.
    bool Apply(CorporateActionKind kind, const QDate &exDate, const QString &symbol, const QList<ActionRow> &rows,
               QStringList *failures, int *booked = nullptr, bool *changed = nullptr);

    // Removes the action's history rows of this symbol on the ex-date and rebuilds the
    // positions of every sheet they were in from the history that remains, in one transaction.
    // `sheets` gets the sheets rebuilt. An action of the symbol applied after it adjusted the
    // positions this one made: while one stands nothing is deleted, `later` names them (see
    // LaterActions) and `error` says why.
    bool Delete(const QString &symbol, CorporateActionKind kind, const QDate &exDate, QStringList *sheets,
                QString *error = nullptr, QStringList *later = nullptr);

    // The actions of the symbol applied after this one (of a later ex-date, or of the same
    // ex-date and booked after it), as "Dividend of 17/12/2026", in the order applied.
    bool LaterActions(const QString &symbol, CorporateActionKind kind, const QDate &exDate, QStringList *later,
                      QString *error = nullptr);

    // Revalues the sheets (when a revaluation was given), except `shown`, which its window reloads.
    void revalue(const QStringList &sheets, const QString &shown);

private:
    bool positionsAsRead(const QString &symbol, CorporateActionKind kind, const QList<ActionRow> &rows, bool *same,
                         QString *error);
    bool actionSheets(const QString &symbol, CorporateActionKind kind, const QDate &exDate, bool bookedOnly,
                      QStringList *sheets, QString *error);

    AppContext &m_ctx;
    BookingEngine &m_booking;
    PositionRebuild &m_rebuild;
    SheetRevaluation *m_revaluation;
};

} // namespace kav
