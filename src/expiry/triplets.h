#pragma once

#include "expiry/spancalculator.h"
#include "expiry/spanfiles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kav {

class AppContext;

// One leg of a triplet: the ten columns of its contract-file row that travel with it.
struct TripletLeg {
    enum Column { Name1, Instrument, Symbol, ExpirySeconds, StrikePaise, OptionType, Column10, Quantity, ContractName,
                  Column68, ColumnCount };
    QStringList cols;
    // Columns 0 and 1 of its row joined by "/": what the progress shows while it is read.
    QString progressKey;
    QString col(Column c) const { return cols.value(c); }
};

// A future with a call and a put of its symbol and expiry at one strike, and the margins of the
// two small portfolios the calculator priced (WIND: long future, short call, long put; UNWIND: the
// same reversed). A margin the calculator gave no figure for stays empty.
struct Triplet {
    TripletLeg future, call, put;
    std::optional<double> wind, unwind;
};

// The triplet request files: every future of contract.txt with its calls and puts, paired strike
// by strike, priced by the SPAN calculator, one `<contract name>.req` per future in the install
// root's parent folder.
class TripletMargins {
public:
    static constexpr int kMaxFutures = 600;
    static constexpr int kMaxTriplets = 30000;

    // `calculatorBusy`: the SPAN run's guard; the command holds it from start to end, and refuses
    // to start (told) while another run holds it.
    TripletMargins(AppContext &ctx, SpanCalculatorUse &calculatorBusy);

    // The whole command over the risk-parameter file of the SPAN run. A calculator run that fails
    // (told) writes no request file. `stopRequested`, asked at every turn the command gives the
    // window, ends it quietly, with no request file written.
    void CreateTripletReqFiles(const QString &riskFile, std::function<bool()> stopRequested = {});

    // Reads the futures and forms the triplets afresh; says when the limits cut the input. False
    // with the reason when the file cannot be read.
    bool readContracts(const QString &path, QString *error = nullptr);
    const QList<TripletLeg> &futures() const { return m_futures; }
    const QList<Triplet> &triplets() const { return m_triplets; }

    // The position file of every triplet's two portfolios.
    QByteArray CreateTripletPosFile() const;
    // Runs the calculator over the triplets and stores their margins; false when it failed (told).
    bool RunSpanForTriplets(const QString &riskFile);
    // Stores the margins of the portfolios named "<index>|WIND" and "<index>|UNWIND".
    void ReadTripletOutputFile(const QList<SpanPortfolio> &portfolios);
    // Reads the calculator's output at `path` (refused past `maxBytes`) and stores its margins,
    // giving the window its turns; false with the reason when it cannot be read or was stopped.
    bool ReadTripletOutputFile(const QString &path, qint64 maxBytes, QString *error);
    // Writes one request file per future whose contract name can be a file name; the others go
    // into `refused` as the box names them. How many files were written; nothing, with the
    // reason, when one could not be written.
    std::optional<int> writeRequestFiles(QStringList *refused, QString *error = nullptr);

    // A contract name is a file name: no separators, "..", or NUL.
    static bool safeFileName(const QString &name);

private:
    bool refusedWhileBusy(const BusyGuard &guard);
    bool stopped() const;
    bool runSpanForTriplets(const QString &riskFile);

    AppContext &m_ctx;
    SpanCalculatorUse &m_calculatorBusy;
    QList<TripletLeg> m_futures;
    QList<Triplet> m_triplets;
    std::function<bool()> m_stopRequested;
};

} // namespace kav
