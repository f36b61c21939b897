#include "store/contracts.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/failure.h"
#include "core/rounding.h"
#include "store/delimitedreader.h"
#include "store/schema.h"
#include "store/textschema.h"
#include "store/upgrade.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kav {

namespace {

const QString kLoadTag = QStringLiteral("ErrorcmdForBCastOnline");
// The new contracts are gathered here while the old table keeps serving look-ups.
const QString kStagingTable = QStringLiteral("NSEContractLoad");
constexpr int kProgressEvery = 5000;
// The live price cache holds tokens 1 to 200000 only.
constexpr int kTokenMax = 200000;

// Contract file fields, numbered from 1 as the schema section names them.
constexpr int kFieldToken = 1;
constexpr int kFieldUnderlying = 2;
constexpr int kFieldSymbol = 4;
constexpr int kFieldExpiry = 7;
constexpr int kFieldStrike = 8;
constexpr int kFieldOpt = 9;
constexpr int kFieldPrice = 68;

bool isDecimal(QLatin1StringView text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    return number.match(QString(text).trimmed()).hasMatch();
}

// A field as a whole number, halves to the even neighbour; nullopt when it is not a number.
std::optional<qint64> wholeNumber(QLatin1StringView field)
{
    bool ok = false;
    const qint64 v = field.trimmed().toLongLong(&ok);
    if (ok)
        return v;
    if (!isDecimal(field))
        return std::nullopt;
    return toInt64(field.trimmed().toDouble());
}

std::optional<int> wholeInt32(QLatin1StringView field)
{
    const auto v = wholeNumber(field);
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int(*v);
}

// One line of the contract file with an expiry above 0, as the passes need it. A field that is
// not a number is noted in `bad` and fails the load only when the pass reaches the line.
struct ContractLine {
    qint64 expirySecs = 0;
    int expSort = 0;
    int token = 0;
    int underlying = 0;
    int strike = 0;
    int price = 0;
    bool priceEmpty = false;
    QString symbol;
    QString opt;
    QString bad;
};

struct UnderlyingPair {
    int token = 0;
    QString symbol;
};

struct ContractFile {
    std::vector<ContractLine> lines; // ordered by expiry, then file order
    std::vector<UnderlyingPair> pairs; // distinct, ordered by symbol
};

QString badField(qsizetype line, int field, QLatin1StringView text)
{
    return QStringLiteral("contract.txt line %1: FieldName%2 \"%3\" is not a valid number")
        .arg(line)
        .arg(field)
        .arg(QString(text));
}

// Seconds since 01/01/1980 as a calendar date, without time zone or daylight saving.
int expSortOfSeconds(qint64 secs)
{
    const QDate d = QDate(1980, 1, 1).addDays(secs / 86400);
    return d.isValid() && d.year() <= 9999 ? sortDate(d) : 0;
}

// How many fields the header line of the file holds (as the reader counts them); -1 when the file
// cannot be read.
int headerFieldCount(const SchemaSection &section, const QString &path, QString *error)
{
    SchemaSection headerAsRow = section;
    headerAsRow.header = false;
    DelimitedReader header(headerAsRow);
    if (!header.open(path, error))
        return -1;
    return header.next() ? header.fieldCount() : 0;
}

// Why the current line of the contract file is cut short (fewer fields than the header, or the file
// ends inside it); empty when it is whole.
QString cutShort(const DelimitedReader &reader, int headerFields, qint64 fileSize)
{
    if (reader.line().trimmed().isEmpty())
        return {};
    if (reader.fieldCount() < headerFields)
        return QStringLiteral("line %1 is cut short: %2 fields where the header has %3")
            .arg(reader.lineNumber())
            .arg(reader.fieldCount())
            .arg(headerFields);
    if (reader.lineOffset() + reader.line().size() >= fileSize)
        return QStringLiteral("line %1 has no line end: the file ends inside it").arg(reader.lineNumber());
    return {};
}

// Reads the contracts of the file. A line cut short refuses the whole file: `refused` says why
// (and the function returns false) so that the table it would replace stays.
bool readContractFile(const QString &path, ContractFile *out, QString *refused, QString *error)
{
    const auto section = SchemaSectionPipeHeader(path, error);
    if (!section)
        return false;
    const int headerFields = headerFieldCount(*section, path, error);
    if (headerFields < 0)
        return false;
    DelimitedReader reader(*section);
    if (!reader.open(path, error))
        return false;
    const qint64 fileSize = QFileInfo(path).size();
    QHash<std::pair<int, QString>, bool> seen;
    while (reader.next()) {
        if (const QString cut = cutShort(reader, headerFields, fileSize); !cut.isEmpty()) {
            *refused = cut;
            return false;
        }
        const auto und = wholeNumber(reader.field(kFieldUnderlying));
        if (und && *und > 0 && *und <= std::numeric_limits<int32_t>::max()) {
            UnderlyingPair p{int(*und), reader.value(kFieldSymbol)};
            if (!seen.contains({p.token, p.symbol})) {
                seen.insert({p.token, p.symbol}, true);
                out->pairs.push_back(std::move(p));
            }
        }

        const auto secs = wholeNumber(reader.field(kFieldExpiry));
        if (!secs || *secs <= 0)
            continue;
        ContractLine c;
        c.expirySecs = *secs;
        c.expSort = expSortOfSeconds(*secs);
        if (c.expSort == 0)
            c.bad = badField(reader.lineNumber(), kFieldExpiry, reader.field(kFieldExpiry));
        auto number = [&](int field, int *target) {
            const auto v = wholeInt32(reader.field(field));
            if (v)
                *target = *v;
            else if (c.bad.isEmpty())
                c.bad = badField(reader.lineNumber(), field, reader.field(field));
        };
        number(kFieldToken, &c.token);
        if (und)
            c.underlying = int(std::clamp<qint64>(*und, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
        c.symbol = reader.value(kFieldSymbol);
        c.opt = reader.value(kFieldOpt);
        c.priceEmpty = reader.field(kFieldPrice).isEmpty();
        if (!c.priceEmpty) {
            number(kFieldStrike, &c.strike);
            number(kFieldPrice, &c.price);
        }
        out->lines.push_back(std::move(c));
    }
    if (!reader.error().isEmpty()) {
        if (error)
            *error = reader.error();
        return false;
    }
    std::stable_sort(out->lines.begin(), out->lines.end(),
                     [](const ContractLine &a, const ContractLine &b) { return a.expirySecs < b.expirySecs; });
    std::stable_sort(out->pairs.begin(), out->pairs.end(), [](const UnderlyingPair &a, const UnderlyingPair &b) {
        const int c = a.symbol.compare(b.symbol, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.token < b.token;
    });
    return true;
}

bool execOrFail(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

// Clears the loading flag however the load ends.
class LoadingFlag {
public:
    explicit LoadingFlag(bool &flag) : m_flag(flag) { m_flag = true; }
    ~LoadingFlag() { m_flag = false; }
    LoadingFlag(const LoadingFlag &) = delete;
    LoadingFlag &operator=(const LoadingFlag &) = delete;

private:
    bool &m_flag;
};

// One prepared statement on the connection's own handle: the contract rows go in by the
// hundred thousand, and this is the cheapest road.
class RawStatement {
public:
    RawStatement(sqlite3 *db, const char *sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~RawStatement() { sqlite3_finalize(m_stmt); }
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }
    void bind(int i, int v) { sqlite3_bind_int(m_stmt, i, v); }
    void bind(int i, const QString &v)
    {
        const QByteArray utf8 = v.toUtf8();
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    bool step()
    {
        const bool done = sqlite3_step(m_stmt) == SQLITE_DONE;
        sqlite3_reset(m_stmt);
        return done;
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

struct NewContract {
    int token = 0;
    const QString *symbol = nullptr;
    int expSort = 0;
    int strike = 0;
    const QString *opt = nullptr;
    int price = 0;
};

// Text columns that must not be null take this for a missing value.
const QString &emptyText()
{
    static const QString none = QStringLiteral("");
    return none;
}

// The rows of the new table and the tokens the sheets take from it.
struct ContractRows {
    std::vector<NewContract> rows;
    QHash<std::pair<QString, int>, int> futureTokens; // (symbol, ExpSort) -> token, the last line wins
    QHash<QString, int> equityTokens;                 // symbol -> underlying token
};

// The derivatives until the first line without a price (expired ones only give their future
// tokens), then the underlyings of the whole file. The rows point into `file`.
bool collectContractRows(UserInterface &ui, const ContractFile &file, int today, ContractRows *out, QString *error)
{
    out->rows.reserve(file.lines.size() + file.pairs.size());
    const QString total = QString::number(file.lines.size());
    qsizetype done = 0;
    for (const ContractLine &c : file.lines) {
        if (done > 0 && done % kProgressEvery == 0) {
            ui.setStatus(1, QStringLiteral("%1/%2/%3").arg(c.token).arg(c.underlying).arg(total));
            ui.setStatus(2, QStringLiteral("%1/%2").arg(done + 1).arg(total));
            ui.processEvents();
        }
        if (c.priceEmpty)
            break;
        if (!c.bad.isEmpty())
            return fail(error, c.bad);
        if (c.strike < 1)
            out->futureTokens.insert({c.symbol.toUpper(), c.expSort}, c.token);
        if (c.expSort >= today)
            out->rows.push_back({c.token, &c.symbol, c.expSort, c.strike, &c.opt, c.price});
        ++done;
    }
    ui.setStatus(2, QStringLiteral("%1/%2").arg(done).arg(total));

    const QString pairs = QString::number(file.pairs.size());
    qsizetype running = done;
    for (const UnderlyingPair &p : file.pairs) {
        out->rows.push_back({p.token, &p.symbol, 0, 0, &emptyText(), 0});
        out->equityTokens.insert(p.symbol.toUpper(), p.token);
        ui.setStatus(2, QStringLiteral("%1/%2").arg(++running).arg(pairs));
    }
    return true;
}

// Builds the new table beside the old one, in token order, and puts it in the old one's place.
// Runs inside the caller's transaction.
bool replaceContractTable(Database &db, std::vector<NewContract> &rows, QString *error)
{
    const TableDef &def = schema::table(QStringLiteral("NSEContract"));
    if (!db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + kStagingTable, error)
        || !db.exec(schema::createTableSql(def, kStagingTable), error))
        return false;
    std::stable_sort(rows.begin(), rows.end(), [](const NewContract &a, const NewContract &b) { return a.token < b.token; });
    {
        const QByteArray sql = QStringLiteral("INSERT INTO %1 (Token, SYMBOL, ExpSort, Strike, Opt, CLOSEPRICE, LTP, "
                                              "WAP) VALUES (?, ?, ?, ?, ?, ?, ?, 0)")
                                   .arg(kStagingTable)
                                   .toUtf8();
        RawStatement insert(db.handle(), sql.constData());
        if (!insert.ok())
            return fail(error, insert.error());
        for (const NewContract &r : rows) {
            insert.bind(1, r.token);
            insert.bind(2, r.symbol->isNull() ? emptyText() : *r.symbol); // both columns are never null
            insert.bind(3, r.expSort);
            insert.bind(4, r.strike);
            insert.bind(5, r.opt->isNull() ? emptyText() : *r.opt);
            insert.bind(6, r.price);
            insert.bind(7, r.price);
            if (!insert.step())
                return fail(error, QStringLiteral("Contract %1 %2: %3").arg(r.token).arg(*r.symbol, insert.error()));
        }
    }
    if (!db.exec(QStringLiteral("DROP TABLE IF EXISTS NSEContract"), error)
        || !db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO NSEContract").arg(kStagingTable), error))
        return false;
    for (const QString &idx : schema::createIndexSql(def))
        if (!db.exec(idx, error))
            return false;
    // The usual probe; should it have had to re-create the table, the rows are gone and the old
    // table comes back with the rollback.
    if (!EnsureNSEContractTable(db, false))
        return fail(error, QStringLiteral("NSEContract could not be re-created"));
    QSqlQuery count(db.sql());
    if (!count.exec(QStringLiteral("SELECT count(*) FROM NSEContract")) || !count.next()
        || count.value(0).toLongLong() != qint64(rows.size()))
        return fail(error, QStringLiteral("NSEContract lost its new rows"));
    return true;
}

// Future rows take the token of their symbol's future of the same expiry.
bool mapFutureTokens(Database &db, const QHash<std::pair<QString, int>, int> &futureTokens, QString *error)
{
    QSqlQuery q(db.sql());
    if (!q.exec(QStringLiteral("SELECT DISTINCT Symbol, ExpSort FROM TempSheets WHERE C_P LIKE 'F%'")))
        return fail(error, q.lastError().text());
    std::vector<std::tuple<int, QString, int>> futureUpdates;
    while (q.next()) {
        const QString symbol = q.value(0).toString();
        const int expSort = q.value(1).toInt();
        const auto it = futureTokens.constFind({symbol.toUpper(), expSort});
        if (it != futureTokens.constEnd())
            futureUpdates.emplace_back(*it, symbol, expSort);
    }
    QSqlQuery setFuture(db.sql());
    setFuture.prepare(
        QStringLiteral("UPDATE TempSheets SET Token = ? WHERE Symbol = ? AND ExpSort = ? AND C_P LIKE 'F%'"));
    for (const auto &[token, symbol, expSort] : futureUpdates) {
        setFuture.bindValue(0, token);
        setFuture.bindValue(1, symbol);
        setFuture.bindValue(2, expSort);
        if (!execOrFail(setFuture, error))
            return false;
    }
    return true;
}

// Equity rows and the script master take the underlying's token.
bool mapEquityTokens(Database &db, const QHash<QString, int> &equityTokens, QString *error)
{
    QSqlQuery q(db.sql());
    auto symbolsOf = [&](const QString &sql, QStringList *symbols) {
        if (!q.exec(sql))
            return fail(error, q.lastError().text());
        while (q.next())
            symbols->append(q.value(0).toString());
        return true;
    };
    QStringList equitySymbols, scriptSymbols;
    if (!symbolsOf(QStringLiteral("SELECT DISTINCT Symbol FROM TempSheets WHERE C_P LIKE 'E%'"), &equitySymbols)
        || !symbolsOf(QStringLiteral("SELECT Symbol FROM ScriptMaster"), &scriptSymbols))
        return false;
    QSqlQuery setEquity(db.sql());
    setEquity.prepare(QStringLiteral("UPDATE TempSheets SET Token = ? WHERE Symbol = ? AND C_P LIKE 'E%'"));
    for (const QString &symbol : equitySymbols) {
        const auto it = equityTokens.constFind(symbol.toUpper());
        if (it == equityTokens.constEnd())
            continue;
        setEquity.bindValue(0, *it);
        setEquity.bindValue(1, symbol);
        if (!execOrFail(setEquity, error))
            return false;
    }
    QSqlQuery setScript(db.sql());
    setScript.prepare(QStringLiteral("UPDATE ScriptMaster SET SecondLine = ? WHERE Symbol = ?"));
    for (const QString &symbol : scriptSymbols) {
        const auto it = equityTokens.constFind(symbol.toUpper());
        if (it == equityTokens.constEnd())
            continue;
        setScript.bindValue(0, double(*it));
        setScript.bindValue(1, symbol);
        if (!execOrFail(setScript, error))
            return false;
    }
    return true;
}

// Writes the new contracts and the sheets' future and equity tokens in one transaction, so that a
// failure anywhere leaves the old table and tokens in place.
bool rebuildContractTable(AppContext &ctx, const ContractFile &file, int today, QString *error)
{
    ContractRows collected;
    if (!collectContractRows(ctx.ui, file, today, &collected, error))
        return false;
    Transaction tx(ctx.db);
    if (!tx.ok())
        return fail(error, tx.error());
    if (!replaceContractTable(ctx.db, collected.rows, error) || !mapFutureTokens(ctx.db, collected.futureTokens, error)
        || !mapEquityTokens(ctx.db, collected.equityTokens, error))
        return false;
    if (!tx.commit())
        return fail(error, tx.error());
    ctx.ui.setStatus(3, QStringLiteral("Done contract.txt"));
    return true;
}

} // namespace

QString contractFilePath(const AppContext &ctx)
{
    return ctx.paths.file(QStringLiteral("contract.txt"));
}

bool LoadContractFile(AppContext &ctx, QString *error)
{
    if (ctx.prices.boolContractLoaded)
        return false;
    const QString path = contractFilePath(ctx);
    if (!QFileInfo(path).isFile()) {
        ctx.ui.message(QStringLiteral("File doesn't Exists : ") + path);
        return false;
    }

    QString why;
    auto fail = [&]() {
        ctx.log.LogError(why, kLoadTag);
        if (error)
            *error = why;
        return false;
    };

    // The section is read from memory; the file beside the data is for other readers only, and
    // goes however the read ends.
    WriteSchemaIniPipeHeader(path);
    const SchemaIniRemoval schemaRemoval(path);
    ctx.ui.setStatus(3, QStringLiteral("Wait reading contract.txt..."));
    const int today = sortDate(ctx.clock.today());

    // A file that is cut short or holds no contract would leave the sheets without tokens: it is
    // refused, and the table and the tokens stay as they are.
    auto refuse = [&](const QString &reason) {
        const QString text = QStringLiteral("contract.txt refused: ") + path + QStringLiteral("\r\n") + reason
            + QStringLiteral("\r\nThe contract table and the sheets' tokens are kept as they were.");
        ctx.log.LogError(text, kLoadTag);
        ctx.ui.message(text);
        ctx.ui.setStatus(3, QStringLiteral("contract.txt refused"));
        return false;
    };
    ContractFile file;
    QString refused;
    if (!readContractFile(path, &file, &refused, &why))
        return refused.isEmpty() ? fail() : refuse(refused);
    if (file.lines.empty() || file.lines.front().priceEmpty)
        return refuse(QStringLiteral("It holds no contract."));

    if (!file.lines.empty() && file.lines.front().expSort > 0 && file.lines.front().expSort < today) {
        const QString text = QStringLiteral("Its an Old contract file \r\n")
            + shortDate(fromSortDate(file.lines.front().expSort)) + QStringLiteral("\r\n[YES] Load  [NO] Skip");
        if (ctx.ui.messageBox(text, MsgButtons::YesNo, MsgIcon::Question,
                              QStringLiteral("Please Update your contract.txt"))
            != MsgAnswer::Yes) {
            QSqlQuery q(ctx.db.sql());
            q.prepare(QStringLiteral("DELETE FROM NSEContract WHERE ExpSort > 0 AND ExpSort < ?"));
            q.addBindValue(today);
            if (!execOrFail(q, &why))
                return fail();
            ctx.ui.setStatus(3, QStringLiteral("contract.txt...cancelled bcos old"));
            return false;
        }
    }

    if (ctx.prices.resetLivePriceGrid)
        ctx.prices.resetLivePriceGrid();
    {
        LoadingFlag loading(ctx.prices.boolContractLoading);
        if (!rebuildContractTable(ctx, file, today, &why))
            return fail();
    }

    ctx.prices.boolContractLoaded = true;
    if (!MapSheetTokens(ctx, &why))
        return fail();
    return true;
}

int FindContractToken(Database &db, const QString &symbol, int expSort, int strikePaise, const QString &cp,
                      double *ltp)
{
    QSqlQuery q(db.sql());
    const QString kind = cp.trimmed();
    if (kind.startsWith(u'E', Qt::CaseInsensitive) || expSort <= 0) {
        q.prepare(QStringLiteral("SELECT Token, LTP FROM NSEContract WHERE SYMBOL = ? AND ExpSort <= 0 "
                                 "AND Strike <= 0 ORDER BY ExpSort LIMIT 1"));
        q.addBindValue(symbol);
    } else if (kind.startsWith(u'F', Qt::CaseInsensitive) || strikePaise <= 0) {
        q.prepare(QStringLiteral("SELECT Token, LTP FROM NSEContract WHERE SYMBOL = ? AND ExpSort >= ? "
                                 "AND Strike <= 0 ORDER BY ExpSort LIMIT 1"));
        q.addBindValue(symbol);
        q.addBindValue(expSort);
    } else {
        q.prepare(QStringLiteral("SELECT Token, LTP FROM NSEContract WHERE SYMBOL = ? AND ExpSort = ? "
                                 "AND Strike = ? AND substr(Opt, 1, 1) = ? COLLATE NOCASE ORDER BY ExpSort LIMIT 1"));
        q.addBindValue(symbol);
        q.addBindValue(expSort);
        q.addBindValue(strikePaise);
        q.addBindValue(kind.left(1));
    }
    if (!q.exec() || !q.next())
        return 0;
    if (ltp)
        *ltp = q.value(1).toDouble() / 100.0;
    return q.value(0).toInt();
}

bool MapSheetTokens(AppContext &ctx, QString *error)
{
    Database &db = ctx.db;
    auto failed = [error](const QSqlQuery &q) {
        if (error)
            *error = q.lastError().text();
        return false;
    };
    QSqlQuery sheets(db.sql());
    if (!sheets.exec(QStringLiteral("SELECT Sheet, Symbol, ExpSort, Above FROM TempSheetList ORDER BY Symbol, ExpSort")))
        return failed(sheets);
    struct SheetRow {
        QString sheet, symbol;
        int expSort, above;
    };
    QList<SheetRow> rows;
    while (sheets.next())
        rows.append({sheets.value(0).toString(), sheets.value(1).toString(), sheets.value(2).toInt(),
                     sheets.value(3).toInt()});

    Transaction tx(db);
    QSqlQuery check(db.sql());
    check.prepare(QStringLiteral("SELECT SYMBOL, Strike FROM NSEContract WHERE Token = ?"));
    QSqlQuery setAbove(db.sql());
    setAbove.prepare(QStringLiteral("UPDATE TempSheetList SET Above = ? WHERE Sheet = ?"));
    QSqlQuery strikes(db.sql());
    strikes.prepare(QStringLiteral("SELECT Strike, C_P FROM TempSheets WHERE Sheet = ? AND (Token <= 0 OR Token IS NULL)"));
    QSqlQuery setToken(db.sql());
    setToken.prepare(QStringLiteral("UPDATE TempSheets SET Token = ? WHERE Sheet = ? AND Strike = ? AND C_P = ?"));

    for (const auto &r : rows) {
        ctx.ui.setStatus(3, QStringLiteral("UND ") + r.sheet);
        const int candidate = FindContractToken(db, r.symbol, ctx.settings.intDefaultTokenFUT == 1 ? r.expSort : 0,
                                                0, QString());
        int above = r.above;
        if (above <= 0) {
            above = candidate;
        } else {
            // A token of another symbol, an option's token or one the table lost gives way.
            check.addBindValue(above);
            if (!check.exec())
                return failed(check);
            const bool found = check.next();
            if (!found || check.value(0).toString() != r.symbol || check.value(1).toInt() > 0)
                above = candidate;
            check.finish();
        }
        if (above != r.above) {
            setAbove.addBindValue(above);
            setAbove.addBindValue(r.sheet);
            if (!setAbove.exec())
                return failed(setAbove);
        }

        ctx.ui.setStatus(3, QStringLiteral("OPT ") + r.sheet);
        strikes.addBindValue(r.sheet);
        if (!strikes.exec())
            return failed(strikes);
        QList<std::pair<double, QString>> missing;
        while (strikes.next())
            missing.append({strikes.value(0).toDouble(), strikes.value(1).toString()});
        for (const auto &[strike, cp] : missing) {
            const int paise = int(roundHalfEven(strike * 100.0));
            setToken.addBindValue(FindContractToken(db, r.symbol, r.expSort, paise, cp));
            setToken.addBindValue(r.sheet);
            setToken.addBindValue(strike);
            setToken.addBindValue(cp);
            if (!setToken.exec())
                return failed(setToken);
        }
    }
    if (!tx.commit()) {
        if (error)
            *error = tx.error();
        return false;
    }
    return true;
}

void SubscribeToken(AppContext &ctx, int token)
{
    // The cache has no place for a token outside 1..200000 and the feed never applies one.
    if (token < 1 || token > kTokenMax) {
        ctx.log.Log(QStringLiteral("Token out of range ") + QString::number(token));
        return;
    }
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("SELECT Token, SYMBOL, ExpSort, Strike, Opt, LTP FROM NSEContract WHERE Token = ?"));
    q.addBindValue(token);
    int rows = 0;
    LivePriceRecord rec;
    if (q.exec()) {
        while (q.next()) {
            if (++rows == 1)
                rec = {q.value(0).toInt(), QString(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt(),
                       q.value(4).toString(), q.value(5).toDouble(), 0, 0, 0};
        }
    }
    if (rows != 1) {
        ctx.log.Log(QStringLiteral("Token not found ") + QString::number(token));
        return;
    }
    if (!ctx.prices.LivePriceCache.contains(token))
        ctx.prices.LivePriceCache.insert(token, rec);
    if (ctx.prices.subscriber)
        ctx.prices.subscriber->ClientSendSubscribe(token);
}

void SubscribeAllTokens(AppContext &ctx)
{
    // A future is often both a sheet's market token and a row's token: each token once.
    QList<int> tokens;
    QSqlQuery q(ctx.db.sql());
    if (q.exec(QStringLiteral("SELECT Above FROM TempSheetList WHERE Above > 0 UNION "
                              "SELECT Token FROM TempSheets WHERE Token > 0 ORDER BY 1")))
        while (q.next())
            tokens.append(q.value(0).toInt());
    q.finish();
    for (int token : tokens)
        SubscribeToken(ctx, token);
}

} // namespace kav
