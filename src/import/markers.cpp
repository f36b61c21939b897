/*
 * Keeps the loaded-file markers: text files with one "<path>=<time>=<trade number>" line per trade
 * file. GetvLastTimeLoadedFile reads a file's pair from its line. SetvLastTimeLoadedFile rewrites
 * the whole marker file with that line replaced or appended. ReplaceSavedMarkers copies each
 * working marker file over its saved copy. The reader and the writer set the procedure trace to
 * in_ on entry and to out_ on leaving, and a failure goes through the error box and the log.
 */
#include "import/markers.h"

#include "core/context.h"
#include "core/paths.h"
#include "core/rounding.h"
#include "core/textfile.h"
#include "import/tradetime.h"

#include <QFile>
#include <QFileInfo>

namespace kav {

bool ReplaceSavedMarkers(const InstallPaths &paths, QString *error)
{
    for (const QString &kind : loadedFileMarkerKinds()) {
        const QString saved = savedMarkerFile(paths, kind);
        const QString working = workingMarkerFile(paths, kind);
        // With no working copy, a saved file left over is removed, so a saved marker never
        // outlives its working one; a missing saved file is not an error.
        if (!QFileInfo::exists(working)) {
            QFile f(saved);
            if (f.exists() && !f.remove()) {
                if (error)
                    *error = QStringLiteral("%1: %2").arg(saved, f.errorString());
                return false;
            }
            continue;
        }
        QFile in(working);
        if (!in.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(working, in.errorString());
            return false;
        }
        const QByteArray bytes = in.readAll();
        in.close();
        QString why;
        // The working bytes are copied unchanged; only the saved side is written through the
        // atomic replace.
        if (!writeFileAtomically(saved, bytes, &why)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(saved, why);
            return false;
        }
    }
    return true;
}

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A marker value: a whole number, as the writer leaves it (a decimal is rounded).
std::optional<qint64> markerNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (!isDecimalText(QStringView(t)))
        return std::nullopt;
    return wholeNumberOfText(t.toStdString());
}

void trappedMarkerError(AppContext &ctx, const QString &procedure, const QString &description)
{
    ctx.ui.messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ") + procedure, MsgButtons::Ok,
                      MsgIcon::Critical, description);
    ctx.log.LogError(description, procedure);
    ctx.settings.strProcTrace = QStringLiteral("out_") + procedure;
}

// The lines the reader examines: every line but the writer's closing empty one. A last line
// without its line end (a file written by another tool) is read and kept like the others.
QStringList examinedLines(const QString &text)
{
    // Only one trailing empty line is dropped, the one left by the writer's closing CRLF; empty
    // lines earlier in the file stay and are passed through.
    QStringList lines = splitLines(text);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

MarkerLine splitMarkerLine(const QString &line)
{
    // Example: "a=b.txt=100=7" gives path "a=b.txt", time "100", trade number "7" and fields 3.
    // "p=5" gives fields 2, and a line without "=" gives fields 1.
    const qsizetype last = line.lastIndexOf(u'=');
    if (last < 0)
        return {line, {}, {}, 1};
    // With "=" at position 0, a search from last - 1 would be from -1, which searches from the end
    // and finds the same "=" again, so that case is taken as having no earlier one.
    const qsizetype prev = last > 0 ? line.lastIndexOf(u'=', last - 1) : -1;
    if (prev < 0)
        return {line.left(last), line.mid(last + 1), {}, 2};
    return {line.left(prev), line.mid(prev + 1, last - prev - 1), line.mid(last + 1), 3};
}

void GetvLastTimeLoadedFile(AppContext &ctx, const QString &markerFile, const QString &tradeFile,
                            LoadedFileMarker &pair)
{
    static const QString proc = QStringLiteral("GetvLastTimeLoadedFile");
    ctx.settings.strProcTrace = QStringLiteral("in_") + proc;
    // The pair is reset first, so a marker file without this path's line gives 0 and 0.
    pair = {};
    if (!QFileInfo::exists(markerFile)) {
        ctx.settings.strProcTrace = QStringLiteral("out_") + proc;
        return;
    }
    QString text;
    QString why;
    QString description;
    if (!readOwnTextFile(markerFile, &text, &why)) {
        description = QStringLiteral("Cannot read %1: %2").arg(markerFile, why);
    } else {
        // The loop does not stop at a match, so when a path has several lines, the last good one
        // wins.
        for (const QString &line : examinedLines(text)) {
            const MarkerLine m = splitMarkerLine(line);
            if (m.path.trimmed() != tradeFile)
                continue;
            const auto time = markerNumber(m.time);
            const auto tradeNo = markerNumber(m.tradeNo);
            // A matching line with fewer than three parts, or with a value that is not a number,
            // fails the whole read at that line.
            if (m.fields < 3 || !time || !tradeNo) {
                description = QStringLiteral("Bad marker line in %1: %2").arg(markerFile, line);
                break;
            }
            pair.vLastTimeLoaded = *time;
            pair.vLastTradeNoLoaded = *tradeNo;
        }
    }
    if (!description.isEmpty()) {
        // Deleting the bad file means the next read finds no file (0 and 0), and the next write
        // starts a fresh file.
        QFile::remove(markerFile);
        trappedMarkerError(ctx, proc, description);
        return;
    }
    ctx.settings.strProcTrace = QStringLiteral("out_") + proc;
}

void SetvLastTimeLoadedFile(AppContext &ctx, const QString &markerFile, const QString &tradeFile,
                            const LoadedFileMarker &pair)
{
    static const QString proc = QStringLiteral("SetvLastTimeLoadedFile");
    ctx.settings.strProcTrace = QStringLiteral("in_") + proc;
    const QString own = QStringLiteral("%1=%2=%3").arg(tradeFile).arg(pair.vLastTimeLoaded).arg(pair.vLastTradeNoLoaded);
    QString out;
    QString why;
    if (QFileInfo::exists(markerFile)) {
        QString text;
        if (!readOwnTextFile(markerFile, &text, &why)) {
            trappedMarkerError(ctx, proc, QStringLiteral("Cannot read %1: %2").arg(markerFile, why));
            return;
        }
        bool matched = false;
        // Every line whose path matches is replaced by the new line, duplicates included; other
        // lines are kept as they are, in order.
        for (const QString &line : examinedLines(text)) {
            if (splitMarkerLine(line).path.trimmed() == tradeFile) {
                out += own + kCrLf;
                matched = true;
            } else {
                out += line + kCrLf;
            }
        }
        if (!matched)
            out += own + kCrLf;
    } else {
        // A file's first load only puts its line in place; its values are stored from the next.
        out = tradeFile + QStringLiteral("=0=0") + kCrLf;
    }
    // The closing empty line is the one examinedLines drops on the next read.
    out += kCrLf;
    if (!writeFileAtomically(markerFile, ownTextBytes(out), &why)) {
        trappedMarkerError(ctx, proc, QStringLiteral("Cannot write %1: %2").arg(markerFile, why));
        return;
    }
    ctx.settings.strProcTrace = QStringLiteral("out_") + proc;
}

} // namespace kav
