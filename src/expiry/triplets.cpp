/*
 * Prices option triplets with the SPAN calculator and writes the results as request files.
 * readContracts reads the contract file into a list of futures. For each future it keeps every
 * strike of the same symbol and expiry that has both a call and a put. CreateTripletPosFile turns
 * each triplet into two portfolios of opposite sign, runSpanForTriplets runs the calculator, and
 * ReadTripletOutputFile stores each portfolio's margin back on its triplet. writeRequestFiles then
 * writes one .req file per future. m_futures and m_triplets carry the data between these steps,
 * and the calculator is used only while a BusyGuard holds m_calculatorBusy.
 */
#include "expiry/triplets.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/shownitems.h"
#include "core/textfile.h"
#include "expiry/spancalculator.h"
#include "store/contracts.h"
#include "store/delimitedreader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <type_traits>

namespace kav {

namespace {

// Tag for this file's log entries.
const QString kTag = QStringLiteral("SPANLOADCLICK");

// Contract-file columns (FieldName numbers) in the order a leg keeps them.
constexpr int kLegFields[TripletLeg::ColumnCount] = {1, 3, 4, 7, 8, 9, 10, 31, 54, 68};

// Text that is not a number reads as 0, so a bad strike, quantity or expiry counts as zero rather
// than failing.
double numberIn(const QString &text)
{
    return numberOf(text).value_or(0);
}

QDate expiryDate(const QString &seconds)
{
    // Expiry is held as seconds from the base date, and only whole days are kept: 172800 is two
    // days after it, and unreadable text gives the base date itself.
    return QDate(1980, 1, 1).addDays(qint64(numberIn(seconds)) / 86400);
}

QString expiryText(const QString &seconds)
{
    // yyyyMMdd text used in the SPAN <pe> tags.
    return QLocale::c().toString(expiryDate(seconds), QStringLiteral("yyyyMMdd"));
}

} // namespace

TripletMargins::TripletMargins(AppContext &ctx, SpanCalculatorUse &calculatorBusy)
    : m_ctx(ctx), m_calculatorBusy(calculatorBusy)
{
}

// Answers true, after telling the user, when another SPAN run holds the calculator; callers then
// return at once.
bool TripletMargins::refusedWhileBusy(const BusyGuard &guard)
{
    if (guard.acquired())
        return false;
    m_ctx.ui.messageBox(QStringLiteral("A SPAN run is going on already; try again when it has finished."),
                        MsgButtons::Ok, MsgIcon::Exclamation);
    return true;
}

// Accepts a name only if it is not blank and has no slash, backslash, NUL or "..", since it
// becomes a file name in the parent folder.
bool TripletMargins::safeFileName(const QString &name)
{
    return !name.trimmed().isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0))
           && !name.contains(QLatin1String(".."));
}

bool TripletMargins::readContracts(const QString &path, QString *error)
{
    // Both lists are emptied first, so a failed read leaves nothing from an earlier call.
    m_futures.clear();
    m_triplets.clear();
    const auto section = SchemaSectionPipeHeader(path, error);
    if (!section)
        return false;
    DelimitedReader reader(*section);
    if (!reader.open(path, error))
        return false;

    // Options by symbol and expiry text.
    QHash<QString, QList<TripletLeg>> options;
    QList<TripletLeg> futures;
    while (reader.next()) {
        // Only rows whose instrument field starts with FUT or OPT are kept.
        const QLatin1StringView instrument = reader.field(3);
        const bool fut = instrument.startsWith(QLatin1String("FUT"));
        if (!fut && !instrument.startsWith(QLatin1String("OPT")))
            continue;
        TripletLeg leg;
        for (int f : kLegFields)
            leg.cols << reader.value(f);
        // progressKey is shown in status panel 1 while the option is scanned.
        if (!fut)
            leg.progressKey = reader.value(1) + u'/' + reader.value(2);
        // Options are grouped by symbol and expiry text exactly as written, so a future finds only
        // options whose expiry field has the very same text.
        if (fut)
            futures << std::move(leg);
        else
            options[leg.col(TripletLeg::Symbol) + u'|' + leg.col(TripletLeg::ExpirySeconds)] << std::move(leg);
    }
    if (!reader.error().isEmpty()) {
        if (error)
            *error = reader.error();
        return false;
    }
    // Futures are ordered by symbol (case ignored), then by expiry, and the stable sort keeps file
    // order for ties; m_triplets is built in this order, which writeRequestFiles relies on.
    std::stable_sort(futures.begin(), futures.end(), [](const TripletLeg &a, const TripletLeg &b) {
        const int c = a.col(TripletLeg::Symbol).compare(b.col(TripletLeg::Symbol), Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        return numberIn(a.col(TripletLeg::ExpirySeconds)) < numberIn(b.col(TripletLeg::ExpirySeconds));
    });
    QStringList cuts;
    // Futures beyond kMaxFutures in this order are dropped, and the user is told once at the end.
    if (futures.size() > kMaxFutures) {
        cuts << QStringLiteral("only the first %1 of its %2 futures are taken").arg(kMaxFutures).arg(futures.size());
        futures.resize(kMaxFutures);
    }
    m_futures = futures;

    bool full = false;
    // full ends both loops once the triplet cap is met.
    for (qsizetype fi = 0; fi < m_futures.size() && !full; ++fi) {
        const TripletLeg &future = m_futures[fi];
        QList<TripletLeg> legs =
            options.value(future.col(TripletLeg::Symbol) + u'|' + future.col(TripletLeg::ExpirySeconds));
        std::stable_sort(legs.begin(), legs.end(), [](const TripletLeg &a, const TripletLeg &b) {
            const double sa = numberIn(a.col(TripletLeg::StrikePaise)), sb = numberIn(b.col(TripletLeg::StrikePaise));
            if (sa != sb)
                return sa < sb;
            return a.col(TripletLeg::OptionType).compare(b.col(TripletLeg::OptionType), Qt::CaseInsensitive) < 0;
        });
        // Panel 2 counts from index 0 to the last index, e.g. "0/2" up to "2/2" for three futures.
        m_ctx.ui.setStatus(2, QStringLiteral("%1/%2").arg(fi).arg(m_futures.size() - 1));
        const QString rowsOfFuture = u'/' + QString::number(legs.size());
        // One triplet per strike that has both a call and a put.
        for (qsizetype i = 0; i < legs.size() && !full;) {
            // Each pass of the outer loop takes one strike group; the inner loop moves i past it.
            const double strike = numberIn(legs[i].col(TripletLeg::StrikePaise));
            const TripletLeg *call = nullptr;
            const TripletLeg *put = nullptr;
            for (; i < legs.size() && numberIn(legs[i].col(TripletLeg::StrikePaise)) == strike; ++i) {
                m_ctx.ui.setStatus(1, legs[i].progressKey + rowsOfFuture);
                m_ctx.ui.processEvents();
                // processEvents lets a stop request arrive; a stop returns at once, leaving the
                // triplets found so far in m_triplets.
                if (stopped()) {
                    if (error)
                        *error = QStringLiteral("The triplets were stopped");
                    return false;
                }
                const QString type = legs[i].col(TripletLeg::OptionType);
                // The first call and the first put of a strike are kept; further rows of the same
                // type are ignored.
                if (!call && type.startsWith(u'c', Qt::CaseInsensitive))
                    call = &legs[i];
                else if (!put && type.startsWith(u'p', Qt::CaseInsensitive))
                    put = &legs[i];
            }
            // A strike with only one side makes no triplet.
            if (!call || !put)
                continue;
            // The cap is checked only when a whole triplet is ready, so the message appears only
            // when a triplet would actually be dropped.
            if (m_triplets.size() >= kMaxTriplets) {
                cuts << QStringLiteral("only the first %1 triplets are taken").arg(kMaxTriplets);
                full = true;
                break;
            }
            // Margins start empty and are filled by ReadTripletOutputFile.
            m_triplets.append({future, *call, *put, std::nullopt, std::nullopt});
        }
    }
    if (!cuts.isEmpty())
        m_ctx.ui.messageBox(QStringLiteral("Triplets of ") + path + QStringLiteral(": ") + cuts.join(QStringLiteral("; ")),
                            MsgButtons::Ok, MsgIcon::Exclamation);
    return true;
}

QByteArray TripletMargins::CreateTripletPosFile() const
{
    // Today's yyyyMMdd goes into <created> and into each pointInTime's <date>.
    const QString day = QLocale::c().toString(m_ctx.clock.today(), QStringLiteral("yyyyMMdd"));
    QString t;
    t.reserve(m_triplets.size() * 2400 + 256);
    // Appends one line ending in CRLF, taking either a Latin-1 view or UTF-16 text.
    auto line = [&t](const auto &s) {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, QLatin1String>)
            t += s;
        else
            t += QStringView(s);
        t += QLatin1String("\r\n");
    };
    line(u"<?xml version=\"1.0\"?>");
    line(u"");
    line(u"<posFile>");
    line(u"<fileFormat>4.00</fileFormat>");
    line(QString(QLatin1String("<created>") + day + QLatin1String("</created>")));
    const QString opening = QLatin1String("\r\n<pointInTime>\r\n<date>") + day
                            + QLatin1String("</date>\r\n<isSetl>0</isSetl>\r\n<time>:</time>\r\n<run>0</run>\r\n");
    // Two pointInTime openings per triplet come first, matched by two closings per triplet at the
    // end.
    for (qsizetype i = 0; i < m_triplets.size(); ++i)
        t += opening + opening;
    const QString ofTriplets = u'/' + QString::number(m_triplets.size());
    for (qsizetype i = 0; i < m_triplets.size(); ++i) {
        if ((i + 1) % 1000 == 0) {
            m_ctx.ui.setStatus(2, QString::number(i + 1) + ofTriplets);
            m_ctx.ui.processEvents();
        }
        const Triplet &tr = m_triplets[i];
        const QString symbol = tr.future.col(TripletLeg::Symbol);
        const QString code = spanXmlText(symbol);
        const QString pe = QLatin1String("<pe>") + expiryText(tr.future.col(TripletLeg::ExpirySeconds))
                           + QLatin1String("</pe>");
        // The strike is held in paise: 1850000 becomes "18500.00".
        const QString strike = formatNumber(numberIn(tr.call.col(TripletLeg::StrikePaise)) / 100, QStringLiteral("#0.00"));
        const double q = numberIn(tr.future.col(TripletLeg::Quantity));
        // Each triplet gives two portfolios, WIND with the future's quantity as is and UNWIND with
        // it negated; the acctId "i|WIND" or "i|UNWIND" is how ReadTripletOutputFile finds the
        // triplet again.
        for (const bool wind : {true, false}) {
            const double Q = wind ? q : -q;
            line(u"");
            line(u"<portfolio>");
            line(u"<firm>NSCCL</firm>");
            line(QString(QLatin1String("<acctId>") + QString::number(i) + (wind ? QLatin1String("|WIND") : QLatin1String("|UNWIND"))
                         + QLatin1String("</acctId>")));
            for (const char *s : {"<acctType>S</acctType>", "<isCust>1</isCust>", "<seg>N/A</seg>", "<isNew>1</isNew>",
                                  "<pclient>0</pclient>", "<currency>INR</currency>", "<ledgerBal>0.00</ledgerBal>",
                                  "<ote>0.00</ote>", "<securities>0.00</securities>", "", "<ecPort>", "<ec>NSCCL</ec>", "",
                                  "<ccPort>"})
                line(QLatin1String(s));
            line(QString(QLatin1String("<cc>") + code + QLatin1String("</cc>")));
            line(u"<r>1</r>");
            line(u"<currency>INR</currency>");
            line(u"<pss>0</pss>");
            auto entry = [&](QStringView type) {
                line(u"");
                line(u"<np>");
                line(u"<exch>NSE</exch>");
                line(QString(QLatin1String("<pfCode>") + code + QLatin1String("</pfCode>")));
                line(QString(QLatin1String("<pfType>") + type.toString() + QLatin1String("</pfType>")));
                line(pe);
            };
            // A zero quantity leaves out the future entry but keeps both option entries.
            if (Q != 0) {
                entry(u"FUT");
                line(QString(QLatin1String("<net>") + spanQuantity(Q, symbol) + QLatin1String("</net>")));
                line(u"</np>");
            }
            for (const QChar letter : {QChar(u'C'), QChar(u'P')}) {
                entry(u"OOP");
                line(u"<undPe>00000000</undPe>");
                line(QString(QLatin1String("<o>") + letter + QLatin1String("</o>")));
                line(QString(QLatin1String("<k>") + strike + QLatin1String("</k>")));
                // The call gets the opposite sign of the future and the put the same sign, so WIND
                // is future +Q, call -Q, put +Q, and UNWIND flips all three.
                line(QString(QLatin1String("<net>") + spanQuantity(letter == u'C' ? -Q : Q, symbol) + QLatin1String("</net>")));
                line(u"</np>");
            }
            line(u"</ccPort>");
            line(u"</ecPort>");
            line(u"</portfolio>");
        }
    }
    for (qsizetype i = 0; i < m_triplets.size(); ++i) {
        line(u"</pointInTime>");
        line(u"</pointInTime>");
    }
    line(u"</posFile>");
    return toLatin1Bytes(t);
}

void TripletMargins::ReadTripletOutputFile(const QList<SpanPortfolio> &portfolios)
{
    // Two portfolios per triplet, so progress is shown against twice the triplet count.
    const QString ofPortfolios = u'/' + QString::number(2 * m_triplets.size());
    qsizetype read = 0;
    for (const SpanPortfolio &p : portfolios) {
        if (++read % 1000 == 0) {
            m_ctx.ui.setStatus(2, QString::number(read) + ofPortfolios);
            m_ctx.ui.processEvents();
        }
        // Portfolios without commodities carry no margin and are skipped.
        if (p.commodities.isEmpty())
            continue;
        bool ok = false;
        // The part before '|' is the triplet index; anything that is not a number in range is
        // ignored.
        const qsizetype index = p.acctId.section(u'|', 0, 0).trimmed().toLongLong(&ok);
        const QString side = p.acctId.section(u'|', 1).trimmed();
        if (!ok || index < 0 || index >= m_triplets.size())
            continue;
        // The last commodity's margin is taken as the portfolio's.
        const double margin = p.commodities.last().margin();
        // The side is matched case-insensitively; a triplet whose portfolio never comes back keeps
        // no margin and gets an empty column in its request file.
        if (side.compare(QLatin1String("WIND"), Qt::CaseInsensitive) == 0)
            m_triplets[index].wind = margin;
        else if (side.compare(QLatin1String("UNWIND"), Qt::CaseInsensitive) == 0)
            m_triplets[index].unwind = margin;
    }
}

bool TripletMargins::RunSpanForTriplets(const QString &riskFile)
{
    // The public entry takes the busy guard; CreateTripletReqFiles, which already holds it, calls
    // runSpanForTriplets directly instead.
    BusyGuard guard(m_calculatorBusy);
    if (refusedWhileBusy(guard))
        return false;
    return runSpanForTriplets(riskFile);
}

bool TripletMargins::runSpanForTriplets(const QString &riskFile)
{
    // Sets panel 1, logs and shows the reason, and always returns false.
    auto fail = [this](const QString &why, bool stopped = false) {
        m_ctx.ui.setStatus(1, stopped ? QStringLiteral("SPAN Run Stopped") : QStringLiteral("SPAN Run Failed"));
        m_ctx.log.LogError(why, kTag);
        m_ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Exclamation);
        return false;
    };
    // Nothing to price; an output without portfolios would read as a failed run.
    if (m_triplets.isEmpty())
        return true;
    m_ctx.ui.setStatus(1, QStringLiteral("Generating POS File"));
    // The position file is built in memory first; a stop during it ends the run without a word.
    const QByteArray positions = CreateTripletPosFile();
    if (stopped())
        return false;
    QString why;
    const QString calculator = FindSpanCalculator(m_ctx, &why);
    if (calculator.isEmpty())
        return fail(why);
    // run is told of m_calculatorBusy, and the stop callback lets it end the calculator mid-run.
    SpanCalculatorRun run(m_ctx, &m_calculatorBusy);
    const QString today = QLocale::c().toString(m_ctx.clock.today(), QStringLiteral("yyyyMMdd"));
    // A run stopped by a quit that went through ends without a word; by one that did not, it says so.
    if (!run.run(calculator, riskFile, positions, today, &why, [this] { return stopped(); }))
        return run.stopped() && stopped() ? false : fail(why, run.stopped());
    m_ctx.ui.setStatus(1, QStringLiteral("Read OUN"));
    QString error;
    // The output read is limited by spanOutputLimit of the position file's size.
    if (!ReadTripletOutputFile(run.outputFile(), spanOutputLimit(positions.size()), &error)) {
        if (stopped())
            return false;
        // A failed read hands its error to run.keep before the failure is shown.
        run.keep(error);
        return fail(QStringLiteral("SPAN Run Failed : ") + error);
    }
    m_ctx.ui.setStatus(1, QStringLiteral("SPAN Finished"));
    return true;
}

bool TripletMargins::ReadTripletOutputFile(const QString &path, qint64 maxBytes, QString *error)
{
    // A big output is read as it comes, the window's turn between pieces of it.
    SpanOutputRead how;
    // The turn callback returns false once a stop is requested, which ends the read.
    how.maxBytes = maxBytes;
    const QString ofPortfolios = u'/' + QString::number(2 * m_triplets.size());
    how.turn = [&](qint64, qint64, qsizetype portfolios) {
        m_ctx.ui.setStatus(2, QString::number(portfolios) + ofPortfolios);
        m_ctx.ui.processEvents();
        return !stopped();
    };
    const auto portfolios = ReadSpanOutput(path, error, how);
    if (!portfolios)
        return false;
    // Margins go onto m_triplets only after the whole output has been parsed.
    ReadTripletOutputFile(*portfolios);
    return true;
}

std::optional<int> TripletMargins::writeRequestFiles(QStringList *refused, QString *error)
{
    // Request files go into m_ctx.paths' parent folder.
    const QDir folder(m_ctx.paths.parentFolder());
    int written = 0;
    qsizetype next = 0;
    for (const TripletLeg &future : std::as_const(m_futures)) {
        const QString name = future.col(TripletLeg::ContractName);
        QString text;
        // Because m_triplets follows m_futures' order, next walks it once: each future takes the
        // run of triplets whose future has its ContractName. A future with no triplets still gets
        // an empty file.
        for (; next < m_triplets.size() && m_triplets[next].future.col(TripletLeg::ContractName) == name; ++next) {
            const Triplet &t = m_triplets[next];
            auto margin = [](const std::optional<double> &m) { return m ? numberText(*m) : QString(); };
            // Each line holds the call, put and future names, "~WWW~", then the WIND and UNWIND
            // margins, tab-separated; a missing margin is blank.
            text += t.call.col(TripletLeg::ContractName) + u'\t' + t.put.col(TripletLeg::ContractName) + u'\t' + name
                    + QLatin1String("\t~WWW~\t") + margin(t.wind) + u'\t' + margin(t.unwind) + QLatin1String("\r\n");
        }
        // A refused name's triplets have already been consumed by next, so they are skipped rather
        // than passed to the following future.
        if (!safeFileName(name)) {
            // A blank name would be no name at all in the box: its future is named instead.
            const QString expiry = shortDate(expiryDate(future.col(TripletLeg::ExpirySeconds)));
            *refused << (name.trimmed().isEmpty()
                             ? QStringLiteral("(no contract name: %1 future of %2)").arg(future.col(TripletLeg::Symbol), expiry)
                             : name);
            continue;
        }
        QString why;
        // The first write failure ends the loop and returns nullopt; files written before it stay
        // in place.
        if (!writeFileAtomically(folder.filePath(name + QStringLiteral(".req")), toLatin1Bytes(text), &why)) {
            if (error)
                *error = why;
            return std::nullopt;
        }
        ++written;
    }
    // Counts the files written; refused names are not counted.
    return written;
}

void TripletMargins::CreateTripletReqFiles(const QString &riskFile, std::function<bool()> stopRequested)
{
    BusyGuard guard(m_calculatorBusy);
    if (refusedWhileBusy(guard))
        return;
    // The callback lives only for this call: the scope guard clears it on every return, so
    // stopped() answers false afterwards.
    m_stopRequested = std::move(stopRequested);
    const auto done = qScopeGuard([this] { m_stopRequested = {}; });
    const QString path = contractFilePath(m_ctx);
    if (!QFileInfo(path).isFile()) {
        m_ctx.ui.message(QStringLiteral("File doesn't Exists : ") + path);
        return;
    }
    QString error;
    if (!readContracts(path, &error)) {
        // Always logged; the box is skipped when the read ended because of a stop.
        m_ctx.log.LogError(error, kTag);
        if (!stopped())
            m_ctx.ui.messageBox(error, MsgButtons::Ok, MsgIcon::Exclamation);
        return;
    }
    // With fewer than three futures nothing is run or written, and the reason goes to panel 2 and
    // the event log.
    if (m_futures.size() < 3) {
        // Nothing is run or written; panel 2 would otherwise keep an unrelated text.
        const QString text = QStringLiteral("No triplet [.Req] file written: contract.txt has %1 future(s), triplets "
                                            "need at least 3")
                                 .arg(m_futures.size());
        m_ctx.ui.setStatus(2, text);
        m_ctx.log.LogEvent(m_ctx.strClientID, text);
        return;
    }
    // A failed or stopped run leaves the request files of the last whole one: files without
    // margins would read as priced.
    if (!runSpanForTriplets(riskFile)) {
        // runSpanForTriplets is called directly because the guard above already holds the
        // calculator; on failure panel 2 is set unless the user stopped the run.
        if (!stopped())
            m_ctx.ui.setStatus(2, QStringLiteral("triplets NOT done!"));
        return;
    }
    QStringList refused;
    // refused gathers names that cannot be file names; error is set only when a write fails.
    const std::optional<int> written = writeRequestFiles(&refused, &error);
    // The run's end: panel 2 says what came of it, then the boxes name what went wrong.
    m_ctx.ui.setStatus(2, !written        ? QStringLiteral("triplets NOT done!")
                          : *written == 0 ? QStringLiteral("No triplet [.Req] file written!")
                                          : QStringLiteral("triplets done!"));
    // Refused names are logged in full but shown through shownItems.
    if (!written) {
        m_ctx.log.LogError(error, kTag);
        m_ctx.ui.messageBox(QStringLiteral("Triplet [.Req] file NOT written : ") + error, MsgButtons::Ok,
                            MsgIcon::Exclamation);
    }
    if (!refused.isEmpty()) {
        const QString why = QStringLiteral("These contract names cannot be file names and get no request file : ");
        m_ctx.log.LogError(why + refused.join(QStringLiteral(", ")), kTag);
        m_ctx.ui.messageBox(why + shownItems(refused).join(QStringLiteral(", ")), MsgButtons::Ok, MsgIcon::Exclamation);
    }
}

bool TripletMargins::stopped() const
{
    // With no callback, the work never counts as stopped.
    return m_stopRequested && m_stopRequested();
}

} // namespace kav
