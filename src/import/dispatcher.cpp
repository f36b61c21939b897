#include "import/dispatcher.h"

#include "core/context.h"
#include "core/databaseheld.h"
#include "core/datetimeformat.h"
#include "store/textschema.h"
#include "core/textfile.h"
#include "import/loaderror.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace kav {

namespace {

// A trade file that has not changed for this long is no longer being written.
constexpr qint64 kStillWrittenSecs = 60;

enum class SchemaKind { Csv, Pipe, None };

struct Frame {
    SchemaKind schema;
    const char *kind;
    int pair;
};

// The Schema.ini form, the marker file kind and the in-memory marker pair of each layout.
Frame frameOf(TradeFileLayout layout)
{
    using L = TradeFileLayout;
    switch (layout) {
    case L::TradeFileNFO:     return {SchemaKind::Csv, "FO", 1};
    case L::TradeFileNEQ:     return {SchemaKind::Csv, "EQ", 2};
    case L::TradeFileNCD:     return {SchemaKind::Csv, "CD", 3};
    case L::TradeFileBSX:     return {SchemaKind::Csv, "BSX", 4};
    case L::TradeFileBSEEQ:   return {SchemaKind::Pipe, "BSEEQ", 4};
    case L::TradeFileBSEFO:   return {SchemaKind::Pipe, "BSEFO", 5};
    case L::TradeFileBCD:     return {SchemaKind::None, "BCD", 6};
    case L::TradeFileMCX:
    case L::TradeFileMCXGets: return {SchemaKind::Csv, "MCX", 7};
    case L::TradeFileNCO:     return {SchemaKind::Csv, "NCO", 8};
    case L::TradeFileCME:
    case L::TradeFileCBOT:    break;
    }
    return {SchemaKind::None, "", 0};
}

bool oneOf(const QString &v, std::initializer_list<const char *> values)
{
    for (const char *x : values)
        if (v == QLatin1String(x))
            return true;
    return false;
}

const QString kTraceIn = QStringLiteral("in_TradeLoadSheetTextAll");
const QString kTraceOut = QStringLiteral("out_TradeLoadSheetTextAll");
const QString kProc = QStringLiteral("TradeLoadSheetTextALL");

QString notAvailableText(const QString &line)
{
    return QStringLiteral("Load Module Not Available for \r\n") + line + QStringLiteral("\r\nAsk Developer To Provide ASAP");
}

// The held file and the read limits of one file's load, given up when it ends however it ends.
struct ReadLimitScope {
    qint64 &limit;
    qint64 &unendedLineAt;
    std::unique_ptr<HeldFile> &held;
    ~ReadLimitScope()
    {
        limit = -1;
        unendedLineAt = -1;
        held.reset();
    }
};

// The fields of a file's last line (from `from` to `end`, without its line end) and of the
// line before it (0 when there is none), counted at `delimiter`; nullopt when the file cannot be
// read.
struct LastLinesFields {
    int last = 0;
    int before = 0;
};
std::optional<LastLinesFields> lastLinesFields(const HeldFile &held, qint64 from, qint64 end, char delimiter)
{
    QFile f;
    if (!held.openAgain(f) || !f.seek(from))
        return std::nullopt;
    constexpr qint64 kPiece = 64 * 1024;
    LastLinesFields out;
    out.last = 1;
    for (qint64 at = from; at < end;) {
        const QByteArray piece = f.read(std::min(kPiece, end - at));
        if (piece.isEmpty())
            return std::nullopt;
        out.last += int(piece.count(delimiter));
        at += piece.size();
    }
    // Back over the line end (and any empty lines) to the line before, then back to its start.
    bool inLine = false;
    for (qint64 at = from; at > 0;) {
        const qint64 start = std::max<qint64>(0, at - kPiece);
        if (!f.seek(start))
            return std::nullopt;
        const QByteArray piece = f.read(at - start);
        if (piece.size() != at - start)
            return std::nullopt;
        for (qsizetype i = piece.size() - 1; i >= 0; --i) {
            const char c = piece[i];
            const bool lineEnd = c == '\n' || c == '\r';
            if (lineEnd && inLine)
                return out;
            if (!lineEnd && !inLine) {
                inLine = true;
                out.before = 1;
            }
            if (c == delimiter)
                ++out.before;
        }
        at = start;
    }
    return out;
}

} // namespace

QString markerKindOf(TradeFileLayout layout)
{
    return QLatin1String(frameOf(layout).kind);
}

int markerPairOf(TradeFileLayout layout)
{
    return frameOf(layout).pair;
}

bool isLeadingNonDataLine(const QString &line)
{
    return line.count(u',') <= 1 && line.count(u'|') < 3;
}

QString textAfterNulHole(const QString &line)
{
    qsizetype at = 0;
    bool nul = false;
    for (; at < line.size() && (line.at(at) == u'\0' || line.at(at) == u' ' || line.at(at) == u'\t'); ++at)
        nul = nul || line.at(at) == u'\0';
    return nul ? line.mid(at) : line;
}

bool RecogniseTradeFile(const QString &file, TradeFileRecognition *out, QString *error, qint64 limit)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *out = {};
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(file, f.errorString());
        return false;
    }
    return RecogniseTradeFile(f, file, out, error, limit);
}

bool RecogniseTradeFile(QFile &f, const QString &file, TradeFileRecognition *out, QString *error, qint64 limit)
{
    using Outcome = TradeFileRecognition::Outcome;
    *out = {};
    QString line;
    auto readLine = [&] {
        if (!readTextLine(f, &line, limit))
            return false;
        line = textAfterNulHole(line);
        return true;
    };
    if (!readLine()) {
        out->outcome = Outcome::Empty;
        return true;
    }
    for (;;) {
        QStringList fields = line.split(u',');
        const qsizetype n = fields.size();
        if (n >= 4 && n <= 31) {
            auto F = [&](int i) { return fields.value(i).trimmed(); };
            if (F(0) == QLatin1String("Trade No")) {
                if (!readLine()) {
                    out->outcome = Outcome::HeaderOnly;
                    return true;
                }
                out->header = true;
                fields = line.split(u',');
                if (fields.size() < 4) {
                    if (error)
                        *error = QStringLiteral("Subscript out of range: the line after the header has %1 fields")
                                     .arg(fields.size());
                    return false;
                }
            }
            out->line = line;
            out->exchange = QStringLiteral("NSE");
            out->outcome = Outcome::Layout;
            const QString f0 = F(0), f1 = F(1), f2 = F(2), f3 = F(3);
            const bool commodityIn2 = oneOf(f2, {"OPTFUT", "FUTCOM", "OPTCOM"});
            // The loose series rule (one or two letters) comes after the instrument tests: an F&O
            // file of a two-letter symbol is no cash-market file.
            if (f3 == QLatin1String("EQ"))
                out->layout = TradeFileLayout::TradeFileNEQ;
            else if (oneOf(f2, {"FUTCUR", "OPTCUR"}))
                out->layout = TradeFileLayout::TradeFileNCD;
            else if (oneOf(f2, {"FUTSTK", "OPTSTK", "FUTIDX", "OPTIDX", "FUTIVX", "OPTIVX"}))
                out->layout = TradeFileLayout::TradeFileNFO;
            else if (oneOf(f3, {"OPTFUT", "FUTCOM", "OPTCOM"}))
                out->layout = TradeFileLayout::TradeFileMCX;
            else if (commodityIn2 && file.contains(QLatin1String("odin"), Qt::CaseInsensitive))
                out->layout = TradeFileLayout::TradeFileNCO;
            else if (commodityIn2)
                out->layout = TradeFileLayout::TradeFileMCXGets;
            else if (f3 != QLatin1String("D") && f3.size() < 3 && f3.toUpper() != QLatin1String("LT"))
                out->layout = TradeFileLayout::TradeFileNEQ;
            else if (f0 == QLatin1String("Trade Status") || f1 == QLatin1String("BSECDS"))
                out->layout = TradeFileLayout::TradeFileBCD;
            else if (f3 == QLatin1String("D") && f2 == QLatin1String("11"))
                out->layout = TradeFileLayout::TradeFileBSX;
            else
                out->outcome = Outcome::NoModule;
            return true;
        }
        if (n <= 2) {
            const QStringList pipe = line.split(u'|');
            if (isLeadingNonDataLine(line)) {
                if (!readLine()) {
                    out->outcome = Outcome::NoDataLine;
                    return true;
                }
                continue;
            }
            out->line = line;
            out->exchange = QStringLiteral("BSE");
            if (oneOf(pipe.at(3), {"IF", "EF", "IO", "EO"})) {
                out->outcome = Outcome::Layout;
                out->layout = TradeFileLayout::TradeFileBSEFO;
            } else if (pipe.at(0).size() == 6) {
                out->outcome = Outcome::Layout;
                out->layout = TradeFileLayout::TradeFileBSEEQ;
            } else {
                out->outcome = Outcome::NotRecognised;
            }
            return true;
        }
        out->line = line;
        out->outcome = Outcome::NotRecognised;
        return true;
    }
}

namespace {

// The error box of the dispatcher: the load ends there.
void reportTrapped(AppContext &ctx, const QString &description)
{
    reportTrappedError(ctx, kProc, description);
}

void finishLoad(AppContext &ctx)
{
    ctx.ui.setStatus(2, QStringLiteral("Last Loaded : ") + generalDate(ctx.clock.now()));
    ctx.settings.strProcTrace = kTraceOut;
}

// A file this program loads nothing of: told where there is something to tell, and the load ends
// (without its status line when the file holds no line at all).
void tellNotLoaded(AppContext &ctx, const TradeFileRecognition &rec, const QString &file, const QString &exchangeHint)
{
    using Outcome = TradeFileRecognition::Outcome;
    switch (rec.outcome) {
    case Outcome::Empty:
    case Outcome::HeaderOnly:
        return;
    case Outcome::NoDataLine:
        break;
    case Outcome::NotRecognised:
        ctx.ui.messageBox(notAvailableText(rec.line), MsgButtons::Ok, MsgIcon::None,
                          QStringLiteral("FILE : ") + exchangeHint + QStringLiteral(" => ") + file);
        break;
    case Outcome::NoModule:
    case Outcome::Layout: // a layout whose loader this program does not have yet
        ctx.ui.messageBox(notAvailableText(rec.line));
        break;
    }
    finishLoad(ctx);
}

} // namespace

void TradeImport::TradeLoadSheetTextALL(const QString &file, const QString &exchangeHint, int loadDate)
{
    m_ctx.settings.strProcTrace = kTraceIn;
    const ReadLimitScope limits{m_readLimit, m_unendedLineAt, m_heldFile};
    if (!openForLoad(file))
        return;
    if (exchangeHint == QLatin1String("CME") || exchangeHint == QLatin1String("CBOT"))
        loadForeignFile(file, exchangeHint, loadDate);
    else
        loadRecognisedFile(file, exchangeHint, loadDate);
}

// Whether the file is read: its path holds no line break, it opens and is not empty, and a line of
// it is written whole.
bool TradeImport::openForLoad(const QString &file)
{
    // The path is written into the loaded-file marker and the Schema.ini section: one holding a
    // line break could forge another file's marker line. Nothing of such a file is read.
    if (file.contains(u'\r') || file.contains(u'\n')) {
        m_ctx.log.LogError(QStringLiteral("Trade file refused, its path holds a line break: ")
                               + QString(file).replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n")),
                           kProc);
        finishLoad(m_ctx);
        return false;
    }
    QString why;
    if (!holdFile(file, &why)) {
        reportTrapped(m_ctx, why);
        return false;
    }
    if (m_heldFile->file().atEnd()) {
        if (m_ctx.settings.intMsgOn0KBFile == 1)
            m_ctx.ui.messageBox(QStringLiteral("0 KB file"), MsgButtons::Ok, MsgIcon::None,
                                QStringLiteral("while file load"));
        return false;
    }
    if (!limitToWrittenLines(file)) {
        reportTrapped(m_ctx, QStringLiteral("Cannot read %1").arg(file));
        return false;
    }
    return m_readLimit != 0;
}

// The file is opened once for the whole load: what is measured below and what the loader reads
// is the same file, whatever is renamed over its path meanwhile.
bool TradeImport::holdFile(const QString &file, QString *error)
{
    m_heldFile = std::make_unique<HeldFile>(file);
    if (m_heldFile->open(error))
        return true;
    m_heldFile.reset();
    return false;
}

// A terminal ends every line it finishes, and writes a day's file on its day: a last line
// without its line end may be only half written, and is left out while its file may still grow.
// A cut inside the line's last field leaves every field in place, so no look at the line tells
// it from a finished one: it waits until the file is finished, not changed for a minute and
// last changed before today (a file whose last line never gets its line end), and is then taken
// as it stands once its layout shows it whole (holdCutLastLine). What is written after this look
// is left for the next load as well. False when the file cannot be read.
bool TradeImport::limitToWrittenLines(const QString &file)
{
    m_readLimit = -1;
    m_unendedLineAt = -1;
    qint64 size = 0;
    const qint64 written = completeLinesLength(m_heldFile->file(), &size);
    if (written < 0)
        return false;
    m_readLimit = size;
    if (written == size)
        return true;
    const QDateTime changed = m_heldFile->lastModified();
    const QDateTime now = m_ctx.clock.now();
    if (changed.isValid() && changed.secsTo(now) >= kStillWrittenSecs && changed.date() < now.date()) {
        m_unendedLineAt = written;
        return true;
    }
    holdLastLine(file, written);
    return true;
}

void TradeImport::holdLastLine(const QString &file, qint64 wholeLines)
{
    m_readLimit = wholeLines;
    m_unendedLineAt = -1;
    const QString name = QFileInfo(file).fileName();
    if (!m_waitingLines.contains(name))
        m_waitingLines << name;
    tellWaitingLines();
}

// The last line of a finished file that never got its line end is taken as it stands, unless it
// lacks fields: fewer than its layout reads, or than the line before it (a terminal writes its
// lines alike). Such a line was cut short and is no whole trade: it is left out, and said once a
// run while the file stays as it is.
bool TradeImport::holdCutLastLine(const QString &file, TradeFileLayout layout)
{
    if (m_unendedLineAt < 0)
        return false;
    const bool pipe = layout == TradeFileLayout::TradeFileBSEFO || layout == TradeFileLayout::TradeFileBSEEQ;
    const auto fields = lastLinesFields(*m_heldFile, m_unendedLineAt, m_readLimit, pipe ? '|' : ',');
    if (fields && fields->last >= std::max(fieldsReadBy(layout), fields->before))
        return false;
    const QString word = QStringLiteral("The last line of\r\n%1\r\nhas no line end and fewer fields than a trade: it "
                                        "was cut short and is not loaded")
                             .arg(file);
    if (!toldBeforeOfFile(word, file)) {
        m_ctx.ui.message(word);
        m_ctx.log.Log(QStringLiteral("%1 : %2 : the last line of %3 has no line end and fewer fields than a trade, "
                                     "not loaded")
                          .arg(generalDate(m_ctx.clock.now()), kProc, file));
    }
    m_readLimit = m_unendedLineAt;
    m_unendedLineAt = -1;
    return true;
}

bool TradeImport::openTradeFile(QFile &f, const QString &file, QString *error) const
{
    if (const HeldFile *held = heldFile(file))
        return held->openAgain(f, error);
    f.setFileName(file);
    if (f.open(QIODevice::ReadOnly))
        return true;
    if (error)
        *error = QStringLiteral("Cannot read %1: %2").arg(file, f.errorString());
    return false;
}

bool TradeImport::toldBeforeOfFile(const QString &word, const QString &file)
{
    qint64 size = -1;
    QDateTime changed;
    if (const HeldFile *held = heldFile(file)) {
        size = held->size();
        changed = held->lastModified();
    } else {
        const QFileInfo info(file);
        size = info.size();
        changed = info.lastModified();
    }
    return toldBefore(word + QStringLiteral("\x1f%1\x1f%2").arg(size).arg(changed.toString(Qt::ISODateWithMs)));
}

void TradeImport::tellWaitingLines()
{
    if (!m_waitingLines.isEmpty()) {
        m_toldWaiting = QStringLiteral("Last line of %1 not loaded yet (still being written)")
                            .arg(m_waitingLines.join(QStringLiteral(", ")));
        m_ctx.ui.setStatus(1, m_toldWaiting);
    } else if (!m_toldWaiting.isEmpty()) {
        // Once loaded, a line no longer waits: the text goes unless something else took its place.
        if (m_ctx.ui.status(1) == m_toldWaiting)
            m_ctx.ui.setStatus(1, QString());
        m_toldWaiting.clear();
    }
}

bool TradeImport::readWrittenLines(const QString &file, TradeFileLayout layout, const std::function<void()> &load)
{
    const ReadLimitScope limits{m_readLimit, m_unendedLineAt, m_heldFile};
    // What cannot be read is left to the loader, which says so.
    if (holdFile(file, nullptr) && limitToWrittenLines(file)) {
        holdCutLastLine(file, layout);
        if (m_readLimit == 0)
            return false;
    }
    load();
    return true;
}

// CME and CBOT files keep no loaded-file marker: the sheet index afresh, the load, and the
// refresh after it.
void TradeImport::loadForeignFile(const QString &file, const QString &exchangeHint, int loadDate)
{
    const auto layout =
        exchangeHint == QLatin1String("CME") ? TradeFileLayout::TradeFileCME : TradeFileLayout::TradeFileCBOT;
    const auto loader = m_loaders.constFind(int(layout));
    if (holdCutLastLine(file, layout) && m_readLimit == 0)
        return;
    if (loader == m_loaders.cend()) {
        m_ctx.ui.messageBox(notAvailableText(exchangeHint));
    } else {
        // The command that runs this file cleared the index before its first file: what its
        // earlier files noted (market, days, trades) is passed on by the refresh below.
        QString why;
        if (!FillSheetArray(SheetArray::Notes::KeepForExistingSheets, &why)) {
            reportTrapped(m_ctx, why);
            return;
        }
        if (!loadInOneTransaction(*loader, file, loadDate))
            return;
        RefreshAfterTradeLoad();
    }
    finishLoad(m_ctx);
}

// The layout from the first data line, then its loader; a file of no layout this program loads
// is told.
void TradeImport::loadRecognisedFile(const QString &file, const QString &exchangeHint, int loadDate)
{
    TradeFileRecognition rec;
    QFile f;
    QString error;
    if (!m_heldFile->openAgain(f, &error) || !RecogniseTradeFile(f, file, &rec, &error, m_readLimit)) {
        reportTrapped(m_ctx, error);
        return;
    }
    if (!rec.exchange.isEmpty())
        m_exchange = rec.exchange;
    const auto loader = m_loaders.constFind(int(rec.layout));
    if (rec.outcome != TradeFileRecognition::Outcome::Layout || loader == m_loaders.cend()) {
        tellNotLoaded(m_ctx, rec, file, exchangeHint);
        return;
    }
    // A last line held back leaves the lines before it, if any.
    if (holdCutLastLine(file, rec.layout) && m_readLimit == 0)
        return;
    loadWithMarker(*loader, rec, file, loadDate);
}

// The load between the read and the write of the file's loaded-file marker, with the layout's
// Schema.ini beside the file while it runs.
void TradeImport::loadWithMarker(const LayoutLoader &loader, const TradeFileRecognition &rec, const QString &file,
                                 int loadDate)
{
    const Frame frame = frameOf(rec.layout);
    // The reader takes the layout in memory; the file beside the data is for other readers and
    // a folder that cannot be written does not stop the load. It goes however the load ends.
    std::optional<SchemaIniRemoval> schemaRemoval;
    if (frame.schema == SchemaKind::Csv)
        WriteSchemaIniCSV(file, rec.header);
    else if (frame.schema == SchemaKind::Pipe)
        WriteSchemaIniPipe(file);
    if (frame.schema != SchemaKind::None)
        schemaRemoval.emplace(file);
    const QString markerFile = workingMarkerFile(m_ctx.paths, QLatin1String(frame.kind));
    LoadedFileMarker &pair = markerPair(frame.pair);
    GetvLastTimeLoadedFile(m_ctx, markerFile, file, pair);
    // The file's bookings are committed before its marker says they are there.
    if (!loadInOneTransaction(loader, file, loadDate))
        return;
    SetvLastTimeLoadedFile(m_ctx, markerFile, file, pair);
    finishLoad(m_ctx);
}

bool TradeImport::loadInOneTransaction(const LayoutLoader &loader, const QString &file, int loadDate)
{
    // Inside another write the commit below would only hand the bookings to it, and the marker
    // written after it would run ahead of what is kept.
    if (m_ctx.db.inTransaction()) {
        reportTrapped(m_ctx, QStringLiteral("%1 was not loaded: another write holds the database").arg(file));
        return false;
    }
    // Another program took the database since the command began: this file and those after it
    // wait for the next load.
    if (!waitForHeldDatabase(m_ctx, QStringLiteral("Load"))) {
        m_databaseHeld = true;
        tellHeldDatabase(m_ctx, QStringLiteral("Load"),
                         m_filesKept == 0 ? QStringLiteral("nothing loaded")
                                          : QStringLiteral("nothing loaded from %1 on").arg(file));
        return false;
    }
    Transaction tx(m_ctx.db);
    if (!tx.ok()) {
        reportTrapped(m_ctx, tx.error());
        return false;
    }
    loader(file, loadDate);
    // A write the database undid whole took every booking of the file with it.
    const bool lost = m_ctx.db.transactionLost();
    if (!tx.commit()) {
        reportTrapped(m_ctx, lost ? lostLoadText() : tx.error());
        return false;
    }
    ++m_filesKept;
    return true;
}

} // namespace kav
