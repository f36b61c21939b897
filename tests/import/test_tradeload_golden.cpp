// Trade files of each layout loaded into a real database, one folder per case:
// tests/data/<layout>/<case>/ holds the script "case.txt", the trade files it names and
// "expected.txt", the tables, boxes, log lines and markers after the script.
//
// Script lines ("#" starts a comment):
//   set <[Key]> <value>           a settings value
//   sheet <SYMBOL> <dd/MM/yyyy> [<created dd/MM/yyyy>]
//                                 a sheet made before the load (created a month before its
//                                 expiry unless given)
//   lot <SYMBOL> <n>              the script master's lot size of a symbol
//   copy <file> [as <name>]       puts a case file into the trade folder
//   append <file> to <name>       appends a case file to a trade file
//   load <name> [hint] [yyyyMMdd] the load command's bracket: FillSheetArray, the dispatcher
//                                 (a case file of that name is copied first when not there; "-"
//                                 stands for an empty hint)
//   refresh                       RefreshAfterTradeLoad
//   windows <n>                   how many sheet windows are open
//   input <text>                  the answer to the next input box ("-": left empty)
//   marker <Kind> <name> <time> <no>  a line of the working marker file of that kind
//   mapping <file>                puts a case file in place of the NSE-BSE mapping file
//   sql <statement>               runs a statement on the working tables (say, an unload)
//
// KAVIRON_UPDATE_GOLDEN=1 rewrites expected.txt (check every changed line by hand).
#include "support/importfixture.h"

#include "core/datetimeformat.h"
#include "import/markers.h"
#include "store/scriptmaster.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

const QStringList kLayouts = {QStringLiteral("TradeFileNFO"),   QStringLiteral("TradeFileNCD"),
                              QStringLiteral("TradeFileBSX"),   QStringLiteral("TradeFileBCD"),
                              QStringLiteral("TradeFileBSEFO"), QStringLiteral("TradeFileBSEEQ"),
                              QStringLiteral("TradeFileNEQ"),   QStringLiteral("TradeFileMCX"),
                              QStringLiteral("TradeFileNCO")};

// The marker pairs a case shows: FO and CD, the layout's own (cash market and commodities), then
// every other pair a load used.
QList<int> pairsShown(ImportFixture &f, const QString &folder)
{
    QList<int> pairs = {1, 3};
    if (folder.contains(QLatin1String("/TradeFileNEQ/")))
        pairs << 2;
    else if (folder.contains(QLatin1String("/TradeFileMCX/")))
        pairs << 7;
    else if (folder.contains(QLatin1String("/TradeFileNCO/")))
        pairs << 8;
    for (int pair = 1; pair <= 8; ++pair) {
        const LoadedFileMarker &m = f.imp().markerPair(pair);
        if (!pairs.contains(pair) && (m.vLastTimeLoaded != 0 || m.vLastTradeNoLoaded != 0))
            pairs << pair;
    }
    return pairs;
}

QString caseFolder(const std::string &name)
{
    const QString n = QString::fromStdString(name);
    const qsizetype cut = n.indexOf(u'_', n.indexOf(QLatin1String("TradeFile")) + 9);
    return QStringLiteral(KAVIRON_TEST_DATA "/") + n.left(cut) + u'/' + n.mid(cut + 1);
}

std::vector<std::string> discoverCases()
{
    std::vector<std::string> out;
    for (const QString &layout : kLayouts) {
        QDir dir(QStringLiteral(KAVIRON_TEST_DATA "/") + layout);
        for (const QString &c : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (QFile::exists(dir.filePath(c + QStringLiteral("/case.txt"))))
                out.push_back((layout + u'_' + c).toStdString());
    }
    return out;
}

QString number(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("null");
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 12);
    return v.toString();
}

void dumpQuery(Database &db, const QString &title, const QString &sql, QStringList *out)
{
    *out << u'[' + title + u']';
    QSqlQuery q(db.sql());
    if (!q.exec(sql)) {
        *out << QStringLiteral("error: ") + sql;
        return;
    }
    const QSqlRecord rec = q.record();
    QStringList head;
    for (int i = 0; i < rec.count(); ++i)
        head << rec.fieldName(i);
    *out << head.join(u'|');
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < rec.count(); ++i)
            row << number(q.value(i));
        *out << row.join(u'|');
    }
}

QString visible(QString text)
{
    return text.replace(QLatin1String("\r"), QLatin1String("\\r")).replace(QLatin1String("\n"), QLatin1String("\\n"));
}

QStringList dump(ImportFixture &f, const QString &folder)
{
    QStringList out;
    Database &db = f.ctx().db;
    dumpQuery(db, QStringLiteral("TempTrack"),
              QStringLiteral("SELECT Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, Units_CF, "
                             "Sheet, Exchange FROM TempTrack ORDER BY Sheet, Timed, TradeNo, rowid"),
              &out);
    dumpQuery(db, QStringLiteral("TempSheetList"),
              QStringLiteral("SELECT Sheet, Symbol, Expiry, ExpSort, CreatedOn, Future, Traded, Equity, ETraded, "
                             "ExpFuture, ExpEquity, ExpOptions, Market, Days FROM TempSheetList ORDER BY ExpSort, Sheet"),
              &out);
    dumpQuery(db, QStringLiteral("TempSheets"),
              QStringLiteral("SELECT Sheet, Strike, C_P, Units, Traded FROM TempSheets ORDER BY Sheet, C_P, Strike"),
              &out);
    out << QStringLiteral("[Boxes]");
    for (const auto &s : f.ui().shown)
        out << (s.question ? QStringLiteral("? ") : QString()) + visible(s.text)
                   + (s.title.isEmpty() ? QString() : QStringLiteral(" | ") + s.title);
    out << QStringLiteral("[Status 2]") << f.ui().status(2);
    out << QStringLiteral("[Log]");
    for (const QString &l : f.newLogLines())
        out << l;
    out << QStringLiteral("[Markers]");
    const QDir root(f.root());
    for (const QString &m : root.entryList({QStringLiteral("KavirontrdFileLoaded*Copy.txt")}, QDir::Files, QDir::Name)) {
        out << m;
        QFile mf(root.filePath(m));
        mf.open(QIODevice::ReadOnly);
        out << visible(QString::fromLatin1(mf.readAll()));
    }
    out << QStringLiteral("[Pairs]");
    for (int pair : pairsShown(f, folder))
        out << QStringLiteral("%1=%2,%3").arg(pair).arg(f.imp().markerPair(pair).vLastTimeLoaded).arg(
            f.imp().markerPair(pair).vLastTradeNoLoaded);
    out << QStringLiteral("[Revalued]") << f.revalued;
    out << QStringLiteral("[Windows]") << f.windowCalls;
    // The install root is a new temporary folder each run.
    for (QString &line : out)
        line.replace(f.root(), QStringLiteral("<root>"));
    return out;
}

// Runs the case's script (case.txt) on the fixture.
void runScript(const QString &folder, ImportFixture &f)
{
    QFile script(folder + QStringLiteral("/case.txt"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << folder.toStdString();
    f.useTestCharges();
    int lineNo = 0;
    for (const QString &raw : QString::fromUtf8(script.readAll()).split(u'\n')) {
        ++lineNo;
        const QString line = raw.section(u'#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList w = line.split(u' ', Qt::SkipEmptyParts);
        SCOPED_TRACE(QStringLiteral("case.txt line %1: %2").arg(lineNo).arg(line).toStdString());
        const QString &cmd = w[0];
        if (cmd == QLatin1String("set")) {
            f.setSetting(w.value(1), w.value(2));
        } else if (cmd == QLatin1String("sheet")) {
            const QString sheet = f.addSheet(w.value(1), QDate::fromString(w.value(2), QStringLiteral("dd/MM/yyyy")));
            if (w.size() >= 4) {
                QSqlQuery q(f.ctx().db.sql());
                q.prepare(QStringLiteral("UPDATE TempSheetList SET CreatedOn = ? WHERE Sheet = ?"));
                q.addBindValue(w.value(3));
                q.addBindValue(sheet);
                ASSERT_TRUE(q.exec());
            }
        } else if (cmd == QLatin1String("lot")) {
            QString error;
            if (!scriptMasterHasSymbol(f.ctx().db, w.value(1))) {
                ASSERT_TRUE(InsertScriptMaster(f.ctx().db, w.value(1), 1, 0, 0, 0, 0, &error)) << error.toStdString();
            }
            ASSERT_TRUE(updateScriptMaster(f.ctx().db, w.value(1), w.value(2), "0", "0", "0", "0", &error))
                << error.toStdString();
        } else if (cmd == QLatin1String("copy") || cmd == QLatin1String("append")) {
            QFile src(folder + u'/' + w.value(1));
            ASSERT_TRUE(src.open(QIODevice::ReadOnly)) << src.fileName().toStdString();
            const QString target = f.tradeFile(w.size() >= 4 ? w.value(3) : w.value(1));
            QFile dst(target);
            ASSERT_TRUE(dst.open(cmd == QLatin1String("copy") ? QIODevice::WriteOnly | QIODevice::Truncate
                                                              : QIODevice::Append));
            dst.write(src.readAll());
        } else if (cmd == QLatin1String("load")) {
            if (!QFile::exists(f.tradeFile(w.value(1))))
                QFile::copy(folder + u'/' + w.value(1), f.tradeFile(w.value(1)));
            f.load(f.tradeFile(w.value(1)), w.value(2) == QLatin1String("-") ? QString() : w.value(2),
                   w.value(3).toInt());
        } else if (cmd == QLatin1String("refresh")) {
            f.imp().RefreshAfterTradeLoad();
        } else if (cmd == QLatin1String("windows")) {
            f.sheetWindows = w.value(1).toInt();
        } else if (cmd == QLatin1String("input")) {
            f.ui().answerInput(w.value(1) == QLatin1String("-") ? QString() : w.value(1));
        } else if (cmd == QLatin1String("marker")) {
            QFile m(f.file(QStringLiteral("KavirontrdFileLoaded%1Copy.txt").arg(w.value(1))));
            ASSERT_TRUE(m.open(QIODevice::Append));
            m.write(QStringLiteral("%1=%2=%3\r\n\r\n").arg(f.tradeFile(w.value(2)), w.value(3), w.value(4)).toLatin1());
        } else if (cmd == QLatin1String("mapping")) {
            QFile::remove(f.file(QStringLiteral("final nse bse mapping2.csv")));
            ASSERT_TRUE(QFile::copy(folder + u'/' + w.value(1), f.file(QStringLiteral("final nse bse mapping2.csv"))));
        } else if (cmd == QLatin1String("sql")) {
            QSqlQuery q(f.ctx().db.sql());
            ASSERT_TRUE(q.exec(line.mid(4))) << q.lastError().text().toStdString();
        } else {
            FAIL() << "unknown script command";
        }
    }
}

class TradeLoadGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(TradeLoadGolden, Case)
{
    const QString folder = caseFolder(GetParam());
    ImportFixture f;
    runScript(folder, f);
    if (HasFatalFailure())
        return;
    const QStringList actual = dump(f, folder);
    const QString expectedPath = folder + QStringLiteral("/expected.txt");
    if (qEnvironmentVariableIntValue("KAVIRON_UPDATE_GOLDEN") == 1) {
        QFile out(expectedPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write((actual.join(u'\n') + u'\n').toUtf8());
        return;
    }
    QFile exp(expectedPath);
    ASSERT_TRUE(exp.open(QIODevice::ReadOnly)) << expectedPath.toStdString();
    QStringList expected = QString::fromUtf8(exp.readAll()).split(u'\n');
    if (!expected.isEmpty() && expected.last().isEmpty())
        expected.removeLast();
    const qsizetype n = std::max(expected.size(), actual.size());
    for (qsizetype i = 0; i < n; ++i)
        EXPECT_EQ(expected.value(i).toStdString(), actual.value(i).toStdString())
            << "case " << GetParam() << ", expected.txt line " << (i + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TradeLoadGolden, ::testing::ValuesIn(discoverCases()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// Figures of some golden cases worked by hand from their trade files, apart from the dumps in
// expected.txt: one query of the tables after the case's script, its figure and how it comes.
// The cases run on the test charges: futures brokerage 0.0001 of the turnover, options 0.001 of
// the premium.
struct WorkedFigure {
    const char *caseFolder;
    const char *sql;
    double figure;
    const char *working;
};

const WorkedFigure kWorkedFigures[] = {
    {"TradeFileNFO/basic", "SELECT Future FROM TempSheetList WHERE Sheet = 'NIFTY|31-Dec-2026'", 35,
     "+50 -25 +10; the 2025 trade, the bad buy/sell code and the spread are not booked"},
    {"TradeFileNFO/basic", "SELECT Traded FROM TempSheetList WHERE Sheet = 'NIFTY|31-Dec-2026'", 23999.5,
     "(50 x 24000.50 - 25 x 24010 + 10 x 24020.75) / 35"},
    {"TradeFileNFO/basic", "SELECT ExpFuture FROM TempSheetList WHERE Sheet = 'NIFTY|31-Dec-2026'", 204.04825,
     "0.0001 x (50 x 24000.50 + 25 x 24010 + 10 x 24020.75)"},
    {"TradeFileNFO/basic", "SELECT ExpOptions FROM TempSheetList WHERE Sheet = 'NIFTY|31-Dec-2026'", 16.40625,
     "0.001 x (75 x 120.50 + 75 x 98.25)"},
    {"TradeFileNFO/basic",
     "SELECT Units FROM TempSheets WHERE Sheet = 'NIFTY|31-Dec-2026' AND Strike = 24000 AND C_P = 'PE'", -75,
     "75 puts sold"},
    {"TradeFileNEQ/basic", "SELECT Equity FROM TempSheetList WHERE Sheet = 'SBIN|29-Dec-2026'", 60,
     "+100 -40 of the EQ series; the BE row, the row before the series start and the bad code are not booked"},
    {"TradeFileNEQ/basic", "SELECT Market FROM TempSheetList WHERE Sheet = 'SBIN|26-Jan-2027'", 805.25,
     "the newest booked SBIN price, spread over the symbol's sheets"},
    {"TradeFileNEQ/basic", "SELECT Equity FROM TempSheetList WHERE Sheet = 'INFY|29-Dec-2026'", 0,
     "INFY's sheet was made the day after its trade"},
    {"TradeFileNCD/basic", "SELECT Future FROM TempSheetList WHERE Sheet = 'USDINR|29-Dec-2026'", 3000,
     "(2 - 1 + 1 lots of today, 1 of last year) x 1000 units"},
    {"TradeFileNCD/basic", "SELECT ExpFuture FROM TempSheetList WHERE Sheet = 'USDINR|29-Dec-2026'", 41.51625,
     "0.0001 x 1000 x (2 x 83.2525 + 83.30 + 83.2575 + 82.10)"},
    {"TradeFileNCD/basic", "SELECT ExpOptions FROM TempSheetList WHERE Sheet = 'USDINR|29-Dec-2026'", 0.375,
     "0.001 x 3000 x 0.1250"},
    {"TradeFileMCX/odin_lots", "SELECT Future FROM TempSheetList WHERE Sheet = 'GOLD|05-Feb-2027'", 200,
     "2 lots of GOLDM at its lot of 100, booked into GOLD"},
    {"TradeFileMCX/odin_lots", "SELECT ExpFuture FROM TempSheetList WHERE Sheet = 'GOLD|05-Feb-2027'", 1560,
     "0.0001 x 200 x 78000"},
    {"TradeFileMCX/odin_lots", "SELECT ExpOptions FROM TempSheetList WHERE Sheet = 'GOLD|05-Feb-2027'", 120.05,
     "0.001 x 100 x 1200.50"},
    {"TradeFileMCX/odin_lots", "SELECT Traded FROM TempSheetList WHERE Sheet = 'ABC|05-Feb-2027'", 99.5,
     "(3 x 100 - 1 x 101) / 2, as written"},
    {"TradeFileBSEFO/basic", "SELECT Future FROM TempSheetList WHERE Sheet = 'BSX|17-Dec-2026'", 6,
     "+10 -4 of BSXDEC2026; the EF row books nothing"},
    {"TradeFileBSEFO/basic", "SELECT Traded FROM TempSheetList WHERE Sheet = 'BSX|17-Dec-2026'", 80067.5,
     "(10 x 80100.50 - 4 x 80150) / 6"},
    {"TradeFileBSEFO/basic", "SELECT ExpFuture FROM TempSheetList WHERE Sheet = 'BSX|17-Dec-2026'", 112.1605,
     "0.0001 x (10 x 80100.50 + 4 x 80150)"},
    {"TradeFileBSEFO/basic",
     "SELECT Units FROM TempSheets WHERE Sheet = 'BSX|10-Dec-2026' AND Strike = 79000 AND C_P = 'PE'", 5,
     "BSXBDP79000: the weekly put of 10/12/2026, 5 bought"},
};

TEST(TradeLoadGoldenFigures, AgreeWithTheFiguresWorkedByHand)
{
    QStringList cases;
    for (const WorkedFigure &w : kWorkedFigures)
        if (!cases.contains(QLatin1String(w.caseFolder)))
            cases << QLatin1String(w.caseFolder);
    for (const QString &c : cases) {
        SCOPED_TRACE(c.toStdString());
        ImportFixture f;
        runScript(QStringLiteral(KAVIRON_TEST_DATA "/") + c, f);
        if (HasFatalFailure())
            return;
        for (const WorkedFigure &w : kWorkedFigures) {
            if (c != QLatin1String(w.caseFolder))
                continue;
            const QVariant v = f.value(QString::fromLatin1(w.sql));
            EXPECT_FALSE(v.isNull()) << w.sql;
            EXPECT_NEAR(v.toDouble(), w.figure, 1e-9) << w.sql << "\n  worked: " << w.working;
        }
    }
}

} // namespace
