#include "store/contractupdates.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/failure.h"
#include "core/fieldlines.h"
#include "core/rounding.h"
#include "core/shownitems.h"
#include "store/contracts.h"
#include "store/scriptmaster.h"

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
// then takes each line that is whole. Either returns false with the reason to stop the update.
// `progress` hears of every line read, cut or not.
struct LineSteps {
    std::function<bool(QString *error)> prepare;
    std::function<bool(const FieldLines &line, QString *error)> take;
    std::function<void(const FieldLines &line)> progress;
};

// The engine of every update: the file read line by line in one transaction, so that a file that
// fails midway changes nothing. A line cut short (fewer fields than the header, or the file ending
// inside it) gives nothing: with `passedOver` it is listed there and the update goes on, without
// the whole file is refused.
bool applyFile(Database &db, const QString &path, FileLayout layout, const LineSteps &steps,
               QStringList *passedOver, QString *error)
{
    FieldLines file(path, layout.delimiter);
    if (!file.open(error))
        return false;
    Transaction tx(db);
    if (!tx.ok())
        return fail(error, tx.error());
    if (steps.prepare && !steps.prepare(error))
        return false;
    while (file.next()) {
        if (layout.header && file.isHeader())
            continue;
        if (file.cut() == FieldLines::Cut::None) {
            if (!steps.take(file, error))
                return false;
        } else if (passedOver) {
            passedOver->append(file.cutText());
        } else {
            return fail(error, QStringLiteral("%1 is cut short (%2): the file is refused and nothing was updated")
                                   .arg(path, file.cutText()));
        }
        if (steps.progress)
            steps.progress(file);
    }
    if (!file.error().isEmpty())
        return fail(error, file.error());
    return tx.commit() || fail(error, tx.error());
}

// What an update tells of the lines of `file` it passed over, after a line break; empty when none.
// Every line goes to the log.
QString passedOverText(AppContext &ctx, const QString &file, const QStringList &lines, const QString &tag)
{
    if (lines.isEmpty())
        return {};
    const QString head = QStringLiteral("Lines of %1 passed over, nothing taken from them:").arg(file);
    ctx.log.LogError(head + u' ' + lines.join(QStringLiteral("; ")), tag);
    return QStringLiteral("\r\n") + head + QStringLiteral("\r\n") + shownItems(lines).join(QStringLiteral("\r\n"));
}

// What the lot-size pass of a contract update read.
struct LotCounts {
    qsizetype total = 0;     // lines after the header
    qsizetype contracts = 0; // of them, lines that are not blank
    qsizetype added = 0;
    qsizetype changed = 0;
};

bool contractLotSizes(AppContext &ctx, const QString &path, const StatusPanels &panels, LotCounts *counts,
                      QString *error)
{
    Database &db = ctx.db;
    QSqlQuery exists(db.sql()), setLot(db.sql());
    QSet<QString> updated; // symbols whose lot this run has set already: the first line wins
    LotCounts &n = *counts;
    LineSteps steps;
    steps.prepare = [&](QString *e) {
        return prepare(exists, QStringLiteral("SELECT 1 FROM ScriptMaster WHERE Symbol = ? LIMIT 1"), e)
            && prepare(setLot, QStringLiteral("UPDATE ScriptMaster SET LotSize = ? WHERE Symbol = ?"), e);
    };
    steps.take = [&](const FieldLines &file, QString *e) {
        ++n.total;
        if (file.blank())
            return true;
        ++n.contracts;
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
                ++n.added;
            } else {
                if (!execWith(setLot, {*lot16, symbol}, e))
                    return false;
                updated.insert(symbol);
                ++n.changed;
            }
        }
        if (panels) {
            panels(1, QStringLiteral("Total : ") + QString::number(n.total));
            panels(2, QStringLiteral("New Added : ") + QString::number(n.added));
            panels(3, QStringLiteral("Updated : ") + QString::number(n.changed));
        }
        return true;
    };
    if (!applyFile(db, path, kContractFile, steps, nullptr, error))
        return false;
    // A file without a contract line (empty, or its header alone) would only look updated.
    if (n.contracts == 0)
        return fail(error, QStringLiteral("%1 holds no contract, no line after its header: the file is refused and "
                                          "nothing was updated")
                               .arg(path));
    return true;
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

// A bhavcopy: each whole line's prices taken by `price`, the lines read so far in panel 1, and
// once the file is through whether any price was applied (`applied`) in panel 2. Lines cut short
// are listed in `passedOver`.
bool applyBhavcopy(Database &db, const QString &path, const StatusPanels &panels,
                   std::function<bool(QString *error)> prepare,
                   std::function<bool(const FieldLines &line, QString *error)> price, const int &applied,
                   const QString &done, const QString &none, QStringList *passedOver, QString *error)
{
    LineSteps steps;
    steps.prepare = std::move(prepare);
    steps.take = std::move(price);
    steps.progress = [&](const FieldLines &file) {
        if (panels)
            panels(1, QString::number(file.lineNumber()));
    };
    if (!applyFile(db, path, kBhavcopy, steps, passedOver, error))
        return false;
    if (panels)
        panels(2, applied > 0 ? done : none);
    return true;
}

bool settlementPricesFO(AppContext &ctx, const QString &path, const StatusPanels &panels, bool *nothingToDo,
                        int *applied, QStringList *passedOver, QString *error)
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
    auto settle = [&](const FieldLines &file, QString *e) {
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
        // An option that names neither a call nor a put would set both rows of its strike.
        if (kind.isEmpty()) {
            passedOver->append(QStringLiteral("line %1: an option of %2 at %3 without its option type")
                                   .arg(file.lineNumber())
                                   .arg(symbol, file.trimmed(3)));
            return true;
        }
        if (!execWith(setLtp, {roundHalfEven(*price, 4), *it, roundHalfEven(*strike, 4), kind, kind}, e))
            return false;
        *applied += std::max(0, setLtp.numRowsAffected());
        return true;
    };
    return applyBhavcopy(db, path, panels, prepareStatements, settle, *applied, QStringLiteral("FO Done!"),
                         QStringLiteral("No FO Price Applied!"), passedOver, error);
}

bool closingPricesCM(AppContext &ctx, const QString &path, const StatusPanels &panels, int *applied,
                     QStringList *passedOver, QString *error)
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
    auto close = [&](const FieldLines &file, QString *e) {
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
                         QStringLiteral("No CM Price Applied!"), passedOver, error);
}

// What an exposure-margin load applied.
struct MarginCounts {
    qsizetype updated = 0;
    qsizetype added = 0;
    qsizetype noMargin = 0; // lines of a symbol whose margin is no number
};

bool exposureMargins(AppContext &ctx, const QString &path, MarginCounts *counts, QStringList *passedOver,
                     QString *error)
{
    Database &db = ctx.db;
    QSet<QString> known;
    QSqlQuery setMargin(db.sql());
    qsizetype symbolColumn = 0, marginColumn = 1;
    LineSteps steps;
    steps.prepare = [&](QString *e) {
        return upperSet(db, QStringLiteral("SELECT Symbol FROM ScriptMaster"), &known, e)
            && prepare(setMargin, QStringLiteral("UPDATE ScriptMaster SET ExpMargin = ? WHERE Symbol = ?"), e);
    };
    steps.take = [&](const FieldLines &file, QString *e) {
        if (file.isHeader()) {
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
        if (symbol.isEmpty() || symbol.toUpper() == QLatin1String("SYMBOL"))
            return true;
        if (!margin) {
            counts->noMargin += file.isHeader() ? 0 : 1;
            return true;
        }
        const QString upper = symbol.toUpper();
        if (!known.contains(upper)) {
            // Price and equity token are not known yet: the bhavcopy and the contract table fill
            // them in.
            if (!InsertScriptMaster(db, symbol, 100, *margin, 1, 0, 0, e))
                return false;
            known.insert(upper);
            ++counts->added;
        } else if (!execWith(setMargin, {*margin, symbol}, e)) {
            return false;
        } else {
            ++counts->updated;
        }
        ctx.ui.setStatus(1, QStringLiteral("Updated : ") + symbol + QStringLiteral(" : ") + marginText);
        return true;
    };
    return applyFile(db, path, kExposureFile, steps, passedOver, error);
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
    LotCounts lots;
    if (!contractLotSizes(ctx, file, panels, &lots, &error))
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
    QSqlQuery q(ctx.db.sql());
    const qint64 contracts = q.exec(QStringLiteral("SELECT count(*) FROM NSEContract WHERE ExpSort > 0")) && q.next()
        ? q.value(0).toLongLong()
        : 0;
    ctx.ui.message(QStringLiteral("Contract Successfully Updated\r\nRead from %1: lines %2, new symbols %3, lot sizes "
                                  "updated %4\r\nContracts in the contract table: %5")
                       .arg(file)
                       .arg(lots.total)
                       .arg(lots.added)
                       .arg(lots.changed)
                       .arg(contracts));
    return true;
}

bool BhavcopyFOUpdate(AppContext &ctx, const QString &path, const StatusPanels &panels)
{
    QString error;
    bool nothingToDo = false;
    int applied = 0;
    const QString file = path.trimmed();
    QStringList passedOver;
    if (!settlementPricesFO(ctx, file, panels, &nothingToDo, &applied, &passedOver, &error))
        return reportFailure(ctx, error, kTagBhavFO);
    if (nothingToDo)
        return false;
    const QString passed = passedOverText(ctx, file, passedOver, kTagBhavFO);
    if (applied == 0) {
        ctx.ui.message(QStringLiteral("No FO Price Applied!\r\nNo line of ") + file
                       + QStringLiteral(" gives a settlement price for a row of the working sheets.") + passed);
        return false;
    }
    if (!passed.isEmpty())
        ctx.ui.message(QStringLiteral("FO Done!") + passed);
    return true;
}

double GetSettlementPriceCM(AppContext &ctx, const QString &file, const QString &instrument, const QString &symbol,
                            const QString &expiry, const QString &strike, const QString &optionType,
                            const StatusPanels &panels, QString *error, int *applied, QStringList *passedOver)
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
    QStringList passed;
    const bool read = closingPricesCM(ctx, file, panels, &count, &passed, &why);
    if (applied)
        *applied = count;
    if (passedOver)
        *passedOver = passed;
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
    QStringList passedOver;
    GetSettlementPriceCM(ctx, file, all, all, all, all, all, panels, &error, &applied, &passedOver);
    if (!error.isEmpty())
        return reportFailure(ctx, error, kTagBhavCM);
    const QString passed = passedOverText(ctx, file, passedOver, kTagBhavCM);
    // Nothing changed: no sheet needs valuing again.
    if (applied == 0) {
        ctx.ui.message(QStringLiteral("No CM Price Applied!\r\nNo line of ") + file
                       + QStringLiteral(" gives an equity closing price (series EQ or BE).") + passed);
        return false;
    }
    RefreshListedSheets(ctx, sheetList);
    if (!passed.isEmpty())
        ctx.ui.message(QStringLiteral("CM Done!") + passed);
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
    MarginCounts n;
    QStringList passedOver;
    if (!exposureMargins(ctx, chosenPath, &n, &passedOver, &error))
        return reportFailure(ctx, error, kTagExposure);
    QString unread;
    if (n.noMargin > 0)
        unread = QStringLiteral("\r\nLines whose margin is no number, their symbols left as they were: %1").arg(n.noMargin);
    const QString passed = passedOverText(ctx, chosenPath, passedOver, kTagExposure);
    if (n.updated + n.added == 0) {
        ctx.ui.message(QStringLiteral("No Exposure Margin Applied!\r\nNo line of ") + chosenPath
                       + QStringLiteral(" gives a symbol and its margin (the columns \"Symbol\" and \"Total applicable "
                                        "exposure margin%\", else the first two).")
                       + unread + passed);
        return false;
    }
    ctx.ui.message(QStringLiteral("Updated Exposure Margin\r\nSymbols updated %1, added %2").arg(n.updated).arg(n.added)
                   + unread + passed);
    return true;
}

} // namespace kav
