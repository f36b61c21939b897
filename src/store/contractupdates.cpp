#include "store/contractupdates.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/failure.h"
#include "core/rounding.h"
#include "core/textfile.h"
#include "store/contracts.h"
#include "store/scriptmaster.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace kav {

namespace {

const QString kTagContract = QStringLiteral("CONTRACTUPDATE");
const QString kTagBhavFO = QStringLiteral("BHAVCOPYFO");
const QString kTagBhavCM = QStringLiteral("BHAVCOPYCM");
const QString kTagExposure = QStringLiteral("EXPOSUREMARGIN");

// A trimmed decimal with an optional sign and point.
std::optional<double> numeric(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// A text file read line by line as single-byte text, each line split at one delimiter. A field
// past the end of a short line reads as empty.
class SplitLines {
public:
    SplitLines(const QString &path, char delimiter) : m_file(path), m_delimiter(delimiter) {}

    bool open(QString *error)
    {
        if (m_file.open(QIODevice::ReadOnly))
            return true;
        *error = QStringLiteral("Cannot read %1: %2").arg(m_file.fileName(), m_file.errorString());
        return false;
    }

    bool next()
    {
        if (m_file.atEnd())
            return false;
        const bool first = m_file.pos() == 0;
        m_line = m_file.readLine();
        if (m_line.isEmpty() && !m_file.atEnd())
            return false;
        // A byte-order mark would join the first field of a file without a header.
        if (first && startsWithByteOrderMark(m_line.constData(), m_line.size()))
            m_line.remove(0, 3);
        while (m_line.endsWith('\n') || m_line.endsWith('\r'))
            m_line.chop(1);
        ++m_lineNumber;
        m_fields.clear();
        qsizetype start = 0;
        for (;;) {
            const qsizetype at = m_line.indexOf(m_delimiter, start);
            if (at < 0) {
                m_fields.emplace_back(m_line.constData() + start, m_line.size() - start);
                break;
            }
            m_fields.emplace_back(m_line.constData() + start, at - start);
            start = at + 1;
        }
        return true;
    }

    QString error() const
    {
        return m_file.error() == QFileDevice::NoError ? QString() : m_file.errorString();
    }
    qsizetype lineNumber() const { return m_lineNumber; }
    qsizetype fieldCount() const { return qsizetype(m_fields.size()); }
    QString field(qsizetype i) const
    {
        return i < fieldCount() ? QString::fromLatin1(m_fields[size_t(i)]) : QString();
    }
    QString trimmed(qsizetype i) const { return field(i).trimmed(); }

private:
    QFile m_file;
    char m_delimiter;
    QByteArray m_line;
    std::vector<QByteArrayView> m_fields;
    qsizetype m_lineNumber = 0;
};

// Shows and logs a failed update.
bool reportFailure(AppContext &ctx, const QString &why, const QString &tag)
{
    ctx.log.LogError(why, tag);
    ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Critical);
    return false;
}

bool prepare(QSqlQuery &q, const QString &sql, QString *error)
{
    return q.prepare(sql) || fail(error, q.lastError().text());
}

// Runs a prepared statement with its values in order.
bool execWith(QSqlQuery &q, std::initializer_list<QVariant> values, QString *error)
{
    int i = 0;
    for (const QVariant &v : values)
        q.bindValue(i++, v);
    return q.exec() || fail(error, q.lastError().text());
}

// Upper-cased values of the first column of a query.
bool upperSet(Database &db, const QString &sql, QSet<QString> *out, QString *error)
{
    QSqlQuery q(db.sql());
    if (!q.exec(sql))
        return fail(error, q.lastError().text());
    while (q.next())
        out->insert(q.value(0).toString().toUpper());
    return true;
}

QString lineError(qsizetype line, const QString &what)
{
    return QStringLiteral("Line %1: %2").arg(line).arg(what);
}

// How an update file is written: its delimiter and whether a header line comes first.
struct FileLayout {
    char delimiter;
    bool header;
};

constexpr FileLayout kContractFile{'|', true};
constexpr FileLayout kBhavcopy{',', false};
constexpr FileLayout kExposureFile{',', false};

// What an update does with its file: readies its statements once the transaction is open,
// then takes each line. Either returns false with the reason to stop the update.
struct LineSteps {
    std::function<bool(QString *error)> prepare;
    std::function<bool(const SplitLines &line, QString *error)> take;
};

// The engine of every update: the file read line by line in one transaction, so that a file that
// fails midway changes nothing.
bool applyFile(Database &db, const QString &path, FileLayout layout, const LineSteps &steps, QString *error)
{
    SplitLines file(path, layout.delimiter);
    if (!file.open(error))
        return false;
    Transaction tx(db);
    if (!tx.ok())
        return fail(error, tx.error());
    if (steps.prepare && !steps.prepare(error))
        return false;
    if (layout.header)
        file.next();
    while (file.next())
        if (!steps.take(file, error))
            return false;
    if (!file.error().isEmpty())
        return fail(error, file.error());
    return tx.commit() || fail(error, tx.error());
}

bool contractLotSizes(AppContext &ctx, const QString &path, const StatusPanels &panels, QString *error)
{
    Database &db = ctx.db;
    QSqlQuery exists(db.sql()), setLot(db.sql());
    QSet<QString> updated; // symbols whose lot this run has set already: the first line wins
    qsizetype total = 0, added = 0, changed = 0;
    LineSteps steps;
    steps.prepare = [&](QString *e) {
        return prepare(exists, QStringLiteral("SELECT 1 FROM ScriptMaster WHERE Symbol = ? LIMIT 1"), e)
            && prepare(setLot, QStringLiteral("UPDATE ScriptMaster SET LotSize = ? WHERE Symbol = ?"), e);
    };
    steps.take = [&](const SplitLines &file, QString *e) {
        ++total;
        const QString instrument = file.field(2).toUpper();
        const QString symbol = file.trimmed(3).toUpper();
        const QString lotText = file.trimmed(30);
        const auto lot = numeric(lotText);
        if (instrument.startsWith(QLatin1String("FUT")) && lot && !updated.contains(symbol)) {
            const auto lot16 = toInt16(*lot);
            if (!lot16)
                return fail(e, lineError(file.lineNumber(),
                                         QStringLiteral("lot size %1 of %2 is out of range").arg(lotText, symbol)));
            if (!execWith(exists, {symbol}, e))
                return false;
            const bool known = exists.next();
            exists.finish();
            if (!known) {
                // Price and equity token are not known yet: the contract table and the bhavcopy
                // fill them in.
                if (!InsertScriptMaster(db, symbol, *lot16, 5, 12, 0, 0, e))
                    return false;
                ++added;
            } else {
                if (!execWith(setLot, {*lot16, symbol}, e))
                    return false;
                updated.insert(symbol);
                ++changed;
            }
        }
        if (panels) {
            panels(1, QStringLiteral("Total : ") + QString::number(total));
            panels(2, QStringLiteral("New Added : ") + QString::number(added));
            panels(3, QStringLiteral("Updated : ") + QString::number(changed));
        }
        return true;
    };
    return applyFile(db, path, kContractFile, steps, error);
}

// The working sheet of each symbol and expiry; false with the reason when the list cannot be read.
bool workingSheetsBySymbolExpiry(Database &db, QHash<std::pair<QString, int>, QString> *sheets,
                                 QSet<QString> *symbols, QString *error)
{
    QSqlQuery q(db.sql());
    if (!q.exec(QStringLiteral("SELECT Sheet, Symbol, ExpSort FROM TempSheetList ORDER BY Sheet")))
        return fail(error, q.lastError().text());
    while (q.next()) {
        const QString symbol = q.value(1).toString().toUpper();
        symbols->insert(symbol);
        const std::pair<QString, int> key{symbol, q.value(2).toInt()};
        if (!sheets->contains(key))
            sheets->insert(key, q.value(0).toString());
    }
    return true;
}

// A bhavcopy: each line's prices taken by `price`, the lines read so far in panel 1, and once the
// file is through whether any price was applied (`applied`) in panel 2.
bool applyBhavcopy(Database &db, const QString &path, const StatusPanels &panels,
                   std::function<bool(QString *error)> prepare,
                   const std::function<bool(const SplitLines &line, QString *error)> &price, const int &applied,
                   const QString &done, const QString &none, QString *error)
{
    qsizetype lines = 0;
    LineSteps steps;
    steps.prepare = std::move(prepare);
    steps.take = [&](const SplitLines &file, QString *e) {
        ++lines;
        if (!price(file, e))
            return false;
        if (panels)
            panels(1, QString::number(lines));
        return true;
    };
    if (!applyFile(db, path, kBhavcopy, steps, error))
        return false;
    if (panels)
        panels(2, applied > 0 ? done : none);
    return true;
}

bool settlementPricesFO(AppContext &ctx, const QString &path, const StatusPanels &panels, bool *nothingToDo,
                        int *applied, QString *error)
{
    *applied = 0;
    Database &db = ctx.db;
    QHash<std::pair<QString, int>, QString> sheets;
    QSet<QString> symbols;
    if (!workingSheetsBySymbolExpiry(db, &sheets, &symbols, error))
        return false;
    *nothingToDo = symbols.isEmpty();
    if (*nothingToDo)
        return true;

    QSqlQuery setLtp(db.sql());
    auto prepareStatements = [&](QString *e) {
        return prepare(setLtp,
                       QStringLiteral("UPDATE TempSheets SET LTP = ? WHERE Sheet = ? AND Strike = ? "
                                      "AND substr(C_P, 1, length(?)) = ? COLLATE NOCASE"),
                       e);
    };
    // A line of a working symbol's expiry sets the settlement price of its strike row.
    auto settle = [&](const SplitLines &file, QString *e) {
        const QString symbol = file.trimmed(1).toUpper();
        if (!symbols.contains(symbol))
            return true;
        const QDate expiry = parseTradeTime(file.trimmed(2)).date();
        const auto price = numeric(file.field(9));
        const auto strike = numeric(file.field(3));
        if (!expiry.isValid() || !price || !strike)
            return true;
        const QString kind = *strike <= 0 ? QStringLiteral("F") : file.trimmed(4).left(1);
        const auto it = sheets.constFind({symbol, sortDate(expiry)});
        if (it == sheets.constEnd())
            return true;
        if (!execWith(setLtp, {roundHalfEven(*price, 4), *it, roundHalfEven(*strike, 4), kind, kind}, e))
            return false;
        *applied += std::max(0, setLtp.numRowsAffected());
        return true;
    };
    return applyBhavcopy(db, path, panels, prepareStatements, settle, *applied, QStringLiteral("FO Done!"),
                         QStringLiteral("No FO Price Applied!"), error);
}

bool closingPricesCM(AppContext &ctx, const QString &path, const StatusPanels &panels, int *applied,
                     QString *error)
{
    *applied = 0;
    Database &db = ctx.db;
    QSet<QString> known, equityRows;
    QSqlQuery setPrice(db.sql()), setLtp(db.sql());
    auto prepareStatements = [&](QString *e) {
        return upperSet(db, QStringLiteral("SELECT Symbol FROM ScriptMaster"), &known, e)
            && upperSet(db, QStringLiteral("SELECT DISTINCT Symbol FROM TempSheets WHERE C_P LIKE 'E%'"), &equityRows, e)
            && prepare(setPrice, QStringLiteral("UPDATE ScriptMaster SET OptMargin = ? WHERE Symbol = ?"), e)
            && prepare(setLtp, QStringLiteral("UPDATE TempSheets SET LTP = ? WHERE Symbol = ? AND C_P LIKE 'E%'"), e);
    };
    // An equity line sets the script master's closing price and that of the working equity rows.
    auto close = [&](const SplitLines &file, QString *e) {
        const QString symbol = file.trimmed(0);
        const QString series = file.trimmed(1);
        const bool equity = series.startsWith(QLatin1String("EQ")) || series.startsWith(QLatin1String("BE"));
        if (!equity || symbol == QLatin1String("SYMBOL"))
            return true;
        const auto price = numeric(file.field(5));
        if (!price)
            return fail(e, lineError(file.lineNumber(), QStringLiteral("closing price \"%1\" of %2 is not a number")
                                                            .arg(file.trimmed(5), symbol)));
        const QString upper = symbol.toUpper();
        if (!known.contains(upper)) {
            // The equity token is not known yet: the contract table fills it in.
            if (!InsertScriptMaster(db, symbol, 100, 6, 1, *price, 0, e))
                return false;
            known.insert(upper);
        }
        if (!execWith(setPrice, {*price, symbol}, e))
            return false;
        ++*applied;
        return !equityRows.contains(upper) || execWith(setLtp, {roundHalfEven(*price, 4), symbol}, e);
    };
    return applyBhavcopy(db, path, panels, prepareStatements, close, *applied, QStringLiteral("CM Done!"),
                         QStringLiteral("No CM Price Applied!"), error);
}

bool exposureMargins(AppContext &ctx, const QString &path, QString *error)
{
    Database &db = ctx.db;
    QSet<QString> known;
    QSqlQuery setMargin(db.sql());
    qsizetype symbolColumn = 0, marginColumn = 1;
    bool first = true;
    LineSteps steps;
    steps.prepare = [&](QString *e) {
        return upperSet(db, QStringLiteral("SELECT Symbol FROM ScriptMaster"), &known, e)
            && prepare(setMargin, QStringLiteral("UPDATE ScriptMaster SET ExpMargin = ? WHERE Symbol = ?"), e);
    };
    steps.take = [&](const SplitLines &file, QString *e) {
        if (first) {
            first = false;
            for (qsizetype i = 0; i < file.fieldCount(); ++i) {
                const QString name = file.trimmed(i);
                if (name == QLatin1String("Symbol"))
                    symbolColumn = i;
                else if (name == QLatin1String("Total applicable exposure margin%"))
                    marginColumn = i;
            }
        }
        const QString symbol = file.trimmed(symbolColumn);
        const QString marginText = file.trimmed(marginColumn);
        const auto margin = numeric(marginText);
        // A line without a symbol names nothing to update.
        if (!margin || symbol.isEmpty() || symbol.toUpper() == QLatin1String("SYMBOL"))
            return true;
        const QString upper = symbol.toUpper();
        if (!known.contains(upper)) {
            // Price and equity token are not known yet: the bhavcopy and the contract table fill
            // them in.
            if (!InsertScriptMaster(db, symbol, 100, *margin, 1, 0, 0, e))
                return false;
            known.insert(upper);
        } else if (!execWith(setMargin, {*margin, symbol}, e)) {
            return false;
        }
        ctx.ui.setStatus(1, QStringLiteral("Updated : ") + symbol + QStringLiteral(" : ") + marginText);
        return true;
    };
    return applyFile(db, path, kExposureFile, steps, error);
}

} // namespace

bool ContractUpdate(AppContext &ctx, const QString &path, const StatusPanels &panels)
{
    const QString file = path.trimmed();
    if (file.isEmpty()) {
        ctx.ui.message(QStringLiteral("Select Contract File First"));
        return false;
    }
    if (!QFileInfo(file).isFile()) {
        ctx.ui.message(QStringLiteral("File doesn't Exists : ") + file);
        return false;
    }
    QString error;
    if (!contractLotSizes(ctx, file, panels, &error))
        return reportFailure(ctx, error, kTagContract);

    ctx.prices.boolContractLoaded = false;
    if (!LoadContractFile(ctx, &error)) {
        // The lot sizes are in; the user is told the table was not, after what the load said.
        const QString lotsOnly = QStringLiteral("Lot Sizes Updated, Contract Table NOT Updated !\r\n"
                                                "The contract table was not reloaded from ")
            + contractFilePath(ctx);
        if (error.isEmpty()) // a missing or refused old file, told by the load
            ctx.ui.message(lotsOnly);
        else // logged by the load
            ctx.ui.messageBox(error + QStringLiteral("\r\n") + lotsOnly, MsgButtons::Ok, MsgIcon::Critical);
        return false;
    }
    ctx.ui.message(QStringLiteral("Contract Successfully Updated"));
    return true;
}

bool BhavcopyFOUpdate(AppContext &ctx, const QString &path, const StatusPanels &panels)
{
    QString error;
    bool nothingToDo = false;
    int applied = 0;
    const QString file = path.trimmed();
    if (!settlementPricesFO(ctx, file, panels, &nothingToDo, &applied, &error))
        return reportFailure(ctx, error, kTagBhavFO);
    if (nothingToDo)
        return false;
    if (applied == 0) {
        ctx.ui.message(QStringLiteral("No FO Price Applied!\r\nNo line of ") + file
                       + QStringLiteral(" gives a settlement price for a row of the working sheets."));
        return false;
    }
    return true;
}

double GetSettlementPriceCM(AppContext &ctx, const QString &file, const QString &instrument, const QString &symbol,
                            const QString &expiry, const QString &strike, const QString &optionType,
                            const StatusPanels &panels, QString *error, int *applied)
{
    Q_UNUSED(instrument);
    Q_UNUSED(expiry);
    Q_UNUSED(strike);
    Q_UNUSED(optionType);
    for (const char *pair : {"EURINR", "GBPINR", "JPYINR", "USDINR"})
        if (symbol.startsWith(QLatin1String(pair)))
            return 0;
    QString why;
    int count = 0;
    const bool read = closingPricesCM(ctx, file, panels, &count, &why);
    if (applied)
        *applied = count;
    if (!read) {
        if (error)
            *error = why;
        return 0;
    }
    return -999;
}

bool BhavcopyCMUpdate(AppContext &ctx, const QString &path, const StatusPanels &panels,
                      const SheetListHook *sheetList)
{
    const QString file = path.trimmed();
    if (file.isEmpty()) {
        ctx.ui.message(QStringLiteral("Select Bhavcopy File First"));
        return false;
    }
    if (!QFileInfo(file).isFile()) {
        ctx.ui.message(QStringLiteral("File doesn't Exists"));
        return false;
    }
    if (!file.contains(QLatin1String(".csv"))) {
        ctx.ui.message(QStringLiteral("this is not \".CSV \" File"));
        return false;
    }
    const QString all = QStringLiteral("all");
    QString error;
    int applied = 0;
    GetSettlementPriceCM(ctx, file, all, all, all, all, all, panels, &error, &applied);
    if (!error.isEmpty())
        return reportFailure(ctx, error, kTagBhavCM);
    // Nothing changed: no sheet needs valuing again.
    if (applied == 0) {
        ctx.ui.message(QStringLiteral("No CM Price Applied!\r\nNo line of ") + file
                       + QStringLiteral(" gives an equity closing price (series EQ or BE)."));
        return false;
    }
    RefreshListedSheets(ctx, sheetList);
    return true;
}

void RefreshListedSheets(AppContext &ctx, const SheetListHook *sheetList)
{
    if (!sheetList || !sheetList->listCount || !sheetList->listIndex || !sheetList->selectAndRefresh)
        return;
    const int count = sheetList->listCount();
    const int selected = sheetList->listIndex();
    for (int i = 0; i < count; ++i) {
        ctx.ui.setStatus(2, QStringLiteral("%1 : %2").arg(i).arg(count - 1));
        sheetList->selectAndRefresh(i);
    }
    if (selected >= 0 && selected < count)
        sheetList->selectAndRefresh(selected);
}

QString exposureMarginFileName(const AppContext &ctx)
{
    return QString::number(sortDate(ctx.clock.today())) + QStringLiteral(".csv");
}

bool LoadExposureMarginFile(AppContext &ctx, const QString &chosenPath)
{
    if (chosenPath.isEmpty() || !QFileInfo(chosenPath).isFile()) {
        ctx.ui.message(QStringLiteral("Exposure Multiplier FILE For Date : ") + QString::number(sortDate(ctx.clock.today()))
                       + QStringLiteral(" : NOT FOUND"));
        return false;
    }
    ctx.strLastFilePath = chosenPath;
    ctx.ui.setStatus(1, QStringLiteral("Looking For : ") + chosenPath);
    QString error;
    if (!exposureMargins(ctx, chosenPath, &error))
        return reportFailure(ctx, error, kTagExposure);
    ctx.ui.message(QStringLiteral("Updated Exposure Margin"));
    return true;
}

} // namespace kav
