#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace kav {

class AppContext;

// The dynamic-delta order file: at each tick of the main window's timer, one order line per
// watched symbol (the context's `dicDynDN`) whose summed delta neutral is not zero, to bring it
// back to delta-neutral. Whatever reads the file lies outside the program; it only ever grows.
class DynamicDeltaOrders {
public:
    // `folder`: where the day files go; empty means the install root.
    explicit DynamicDeltaOrders(AppContext &ctx, QString folder = {});

    // "<folder>/<yyyy.MM.dd>.pma" for the day.
    QString DynamicDeltaOrderFile(const QDate &day) const;

    // The lines of this moment, without line ends: "yyyy-MM-dd HH:mm:ss,1,0,<Symbol>,<BUY|SELL>,
    // 0,0,0,0,<|sum|>,26666", by symbol. False with the reason when the sheets cannot be read.
    bool orderLines(QStringList *lines, QString *error = nullptr) const;

    // The tick: the lines appended to today's file with CR LF (the file created owner-only when
    // missing); with no line the file is not touched. While a long write holds the database the
    // sheets are half-way, so the tick waits for the next one. Failures are logged
    // ("TIMERDYNAMICDELTA"); anything but a plain file of the user's own in the file's place (a
    // symbolic or hard link, a FIFO) is refused, nothing written.
    // Returns the number of lines written, -1 on a failure.
    int timerDynamicDelta_Timer();

private:
    AppContext &m_ctx;
    QString m_folder;
};

// Appends `bytes` to `path` when it is a regular file of this user's own with no other name, never
// following a symbolic link at its name and never blocking; a missing file is created with
// owner-only permissions. False with the reason otherwise (nothing written).
bool AppendNoFollow(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace kav
