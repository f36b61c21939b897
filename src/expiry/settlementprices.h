#pragma once

#include <QDate>
#include <QHash>
#include <QString>

#include <optional>

namespace kav {

class UserInterface;

// A date as the bhavcopies and the square-off write it: "26-Dec-2026" (any letter case, one- or
// two-digit day, two- or four-digit year), "26 Dec 2026", "26/12/2026", "2026-12-26". Invalid
// when it is none of these.
QDate bhavDate(const QString &text);

// Settlement prices of the exchange's bhavcopies: the F&O file (comma-separated, the classic or
// the 34-field layout) and the currency tables (dBase files "..._FO..." for futures and
// "..._OP..." for options). Each file is read once, at its first lookup, and the first line of
// each contract is kept; an instance therefore serves one square-off run.
class SettlementPrices {
public:
    explicit SettlementPrices(UserInterface &ui);
    ~SettlementPrices();

    // The settlement price of one contract, or 0 when none is found. `Instrument` is "FUTIDX",
    // "FUTSTK", "OPTIDX" or "OPTSTK"; a future has strike "0" and CP "XX". An expiry that is not a
    // date answers 0 at once; a contract not in the file is shown in a "[NOT FOUND!]" box; an
    // unreadable file or price answers 0 quietly. Currency and interest-rate symbols are looked up
    // in the dBase tables.
    double GetSettlementPrice(const QString &BhavCopy, const QString &Instrument, const QString &Symbol,
                              const QString &expiry, const QString &strike, const QString &CP);
    // The same for a currency or interest-rate contract: a table error is shown with its reason.
    double GetSettlementPriceCDS(const QString &BhavCopy, const QString &Instrument, const QString &Symbol,
                                 const QString &expiry, const QString &strike, const QString &CP);

    // The same lookup without any message: nothing when the file has no usable price for the
    // contract. A currency table that cannot be read is still told, once per file.
    std::optional<double> find(const QString &BhavCopy, const QString &Instrument, const QString &Symbol,
                               const QString &expiry, const QString &strike, const QString &CP);

    // How many times a file was read (each file once per instance).
    int filesRead() const { return m_filesRead; }

private:
    enum class Found { Price, NoDate, NotFound, BadPrice, FileError };
    struct Answer {
        Found found = Found::NotFound;
        double price = 0;
        QString notFoundText;
        QString error;
    };
    struct Index {
        bool readable = false;
        QString error;
        QHash<QString, QString> prices; // contract key -> price text of its first line
    };
    Answer lookup(const QString &BhavCopy, const QString &Instrument, const QString &Symbol, const QString &expiry,
                  const QString &strike, const QString &CP);
    Answer lookupCDS(const QString &BhavCopy, const QString &Instrument, const QString &Symbol, const QDate &expiry,
                     const QString &strike, const QString &CP);
    const Index &csvIndex(const QString &path);
    const Index &dbfIndex(const QString &path);
    double answer(const Answer &a);

    UserInterface &m_ui;
    QHash<QString, Index> m_csv;
    QHash<QString, Index> m_dbf;
    QHash<QString, bool> m_errorTold;
    int m_filesRead = 0;
};

} // namespace kav
