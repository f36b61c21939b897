#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace kav {

// The dealer's back-office servers: the price database (0) and the trade servers (1 to 3), as
// the server settings file holds them. Passwords live in the desktop keyring, never in the file;
// without a keyring they are held here for the run only.
struct ServerSettings {
    QString varSer0ip, varSer0db;
    QString varSer1ip, varSer1db, varSer1user, varSer1password, varSer1tblPrev, varSer1tblToday, varSer1type,
        varSer1ctcl;
    QString varSer2ip, varSer2db, varSer2user, varSer2password, varSer2tblPrev, varSer2tblToday, varSer2type,
        varSer2ctcl;
    QString varSer3ip, varSer3db, varSer3user, varSer3password, varSer3tblPrev, varSer3tblToday, varSer3type,
        varSer3ctcl;

    // The price database's own login (no built-in account), the ODBC driver, the servers' ports
    // (empty: 1433 for an address, the driver's default for a name) and the hosts whose price
    // datagrams are taken (empty: this machine and the price server).
    QString varSer0user, varSer0password;
    QString varOdbcDriver;
    QString varSer0port, varSer1port, varSer2port, varSer3port;
    QString varPriceSources;

    // Not in the file: how long a server may take to take the log-in, and to answer one
    // statement, before the program gives up on it (the window goes on meanwhile).
    int loginTimeoutMs = 10000;
    int queryTimeoutMs = 30000;
    // The passwords an older file keeps in clear text (key -> text), while no keyring can take
    // them: they stay in the file until one can, so that the next start still has them.
    QHash<QString, QString> clearTextInFile;
    // The user was told this run that passwords stay in clear text.
    bool clearTextTold = false;
    // The keys whose password the last write could not keep (no keyring took it): the file holds
    // none for them and the password lives in memory for this run only.
    QStringList passwordsThisRunOnly;
    // The lines of the last read file that held a key but could not be taken (key -> the line's
    // bytes as they stood): the writer puts them back as they were, so that no write turns a value
    // it never read into the one in memory, until a value is given for the key.
    QHash<QString, QByteArray> unreadLines;
    // The lines of the last read file that hold no server setting (another key, a note without
    // "=", a key behind an invisible character), their bytes as they stood, with the key of the
    // setting line above each (empty: none above it): the writer puts them back byte for byte,
    // whatever coding each was saved in, after that setting's line, where the user put them.
    struct PassedOverLine {
        QByteArray bytes;
        QString after;
    };
    QList<PassedOverLine> passedOver;
    // The last read file opened with a UTF-8 byte-order mark.
    bool byteOrderMark = false;
    // Why the last read file could not be read (saved as UTF-16, a line longer than any setting,
    // no leave to open it): empty when it could. While it is set the writer leaves the file as it is.
    QString unreadableFile;
};

} // namespace kav
