#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kav {

class TradeImport;

// What every accepted row of a position file comes down to: the contract and the quantities and
// values bought and sold (whole units, rupee amounts).
struct PositionRow {
    QString symbol;
    QString expiry;  // empty for equity
    QString optType; // "CE"/"PE"... makes an option row when there is an expiry
    QString strike;
    qint64 buyQty = 0;
    double buyValue = 0;
    qint64 sellQty = 0;
    double sellValue = 0;
};

// The loading engine of the position files (the exports of other terminals and back offices):
// each row booked as a buy and a sell trade into its sheet, missing sheets created. No loaded-file
// marker, no duplicate test: loading a file twice books its positions twice. A format is a
// PositionFileLoad::Layout (positionfile.cpp holds one per list entry): where its rows and
// amounts stand, its date form, and how its rows and its load end.
class PositionFileLoad {
public:
    explicit PositionFileLoad(TradeImport &import);

    // The list entries of the window, in their order.
    static const QStringList &formats();

    // The window's boxes.
    QString txtFilePathPRN;
    QString txtDealer;
    bool chkOpen = false;

    // Panel 1 of the window's status bar (progress, "Done ! "); repainted by the window.
    std::function<void(const QString &)> onStatus;
    // The focus back to the window (after a TECHEXCEL_CF load).
    std::function<void()> focusWindow;
    QString status() const { return m_status; }

    // Runs the load of the chosen list entry; nothing when the path names no file or another load
    // is running.
    void cmdLoad(const QString &formatEntry);

    void Load890();
    void LoadTechV2();
    void LoadPravix();
    void LoadPravixV2();
    void LoadOdin();

    // A format's rules, and the working state of one load (positionfile.cpp).
    struct Layout;
    class Run;

private:
    void load(const Layout &layout);

    TradeImport &m_import;
    QString m_status;
};

// "27JUN2019" (any case) as a date; invalid when it is not one.
QDate positionDateDdMmmYyyy(const QString &text);

} // namespace kav
