#include "expiry/spancalculator.h"

#include "core/context.h"
#include "core/supervisedprocess.h"
#include "core/textfile.h"
#include "expiry/spanfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

namespace kav {

namespace {

const QString kTag = QStringLiteral("SPANLOADCLICK");

bool refused(const QString &path, const QString &reason, QString *why)
{
    *why = QStringLiteral("SPAN Exe Not Usable : ") + path + reason;
    return false;
}

// Every step from the file system's root to `path` (itself included): a folder that others may
// write lets them put their own program there, unless its sticky bit keeps them off the entries
// they do not own; a step owned by another user (root aside) may be changed by that user. Links
// are judged by their own owner; where they lead is checked through the resolved path.
bool safeSteps(const QString &path, const QString &shown, QString *why)
{
    const QStringList parts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    QString step;
    for (qsizetype i = -1; i < parts.size(); ++i) {
        step = i < 0 ? QStringLiteral("/") : (i == 0 ? QString() : step) + u'/' + parts[i];
        struct stat st {};
        if (::lstat(QFile::encodeName(step).constData(), &st) != 0)
            return refused(shown, QStringLiteral(" cannot be read (") + step + u')', why);
        if (st.st_uid != ::geteuid() && st.st_uid != 0)
            return refused(shown, QStringLiteral(" belongs to another user (") + step + u')', why);
        const bool othersWrite = st.st_mode & (S_IWGRP | S_IWOTH);
        if (S_ISDIR(st.st_mode) && othersWrite && !(st.st_mode & S_ISVTX))
            return refused(shown, QStringLiteral(" lies in a folder other users may change (") + step + u')', why);
        if (S_ISREG(st.st_mode) && othersWrite)
            return refused(shown, QStringLiteral(" may be changed by other users"), why);
    }
    return true;
}

// Anyone who may rewrite the calculator, or put another in its place, may run their own code as
// the user.
bool usableCalculator(const QString &path, QString *why)
{
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isExecutable())
        return refused(path, QStringLiteral(" is not an executable file"), why);
    const QString absolute = fi.absoluteFilePath();
    const QString resolved = fi.canonicalFilePath();
    if (!safeSteps(absolute, path, why))
        return false;
    return resolved == absolute || safeSteps(resolved, path, why);
}

// The run folders of this install root share a prefix, so that a run can clear what an earlier
// one left (a failed run keeps its files, a killed program all of them) without touching the
// folders of a copy running on another install root.
QString runFolderPrefix(const AppContext &ctx)
{
    const QByteArray root = QFileInfo(ctx.paths.root()).absoluteFilePath().toUtf8();
    return QStringLiteral("kaviron-span-")
           + QString::fromLatin1(QCryptographicHash::hash(root, QCryptographicHash::Sha256).toHex().left(12))
           + u'-';
}

QString runFolderTemplate(const AppContext &ctx)
{
    const QString prefix = runFolderPrefix(ctx);
    QDir tmp(QDir::tempPath());
    // One run at a time: whatever carries the prefix now is left over.
    for (const QFileInfo &old : tmp.entryInfoList({prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (old.isSymLink() || old.ownerId() != ::geteuid())
            continue;
        QDir(old.absoluteFilePath()).removeRecursively();
    }
    return tmp.filePath(prefix + QStringLiteral("XXXXXX"));
}

// Ends the calculator and every process it started, and returns once none of them runs, so that
// nothing of the run works on after it.
void endCalculatorAndAllItStarted(QProcess &p, const AppContext &ctx)
{
    constexpr int kWaitMs = 10000;
    if (!endSupervised(p, kWaitMs))
        ctx.log.LogError(QStringLiteral("The SPAN calculator's supervisor did not end within %1 seconds and was "
                                        "killed: what the calculator started may run on")
                             .arg(kWaitMs / 1000),
                         kTag);
}

// The first lines of what the calculator wrote to its error output (and its standard output,
// which goes to the same log), as a message shows them: at most a few short lines of printable
// text, introduced on a line of their own. Empty when it wrote nothing.
QString errorOutputBegins(const QString &logFile)
{
    constexpr int kLines = 5;
    constexpr int kLineChars = 100; // a box as wide as the screen at most
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.read(4096));
    QStringList lines;
    for (QString line : splitLines(text)) {
        for (QChar &c : line)
            if (!c.isPrint())
                c = u'?';
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.size() > kLineChars)
            line = line.left(kLineChars) + QStringLiteral("...");
        lines << line;
        if (lines.size() == kLines)
            break;
    }
    if (lines.isEmpty())
        return {};
    return QStringLiteral("\r\nIts error output begins:\r\n") + lines.join(QStringLiteral("\r\n"));
}

} // namespace

bool SpanCalculatorUse::endNow()
{
    return m_run && m_run->endCalculator();
}

QString FindSpanCalculator(const AppContext &ctx, QString *why)
{
    QString reason;
    QString path = ctx.paths.file(QStringLiteral("spanit.exe"));
    if (!QFileInfo::exists(path)) {
        const QString configured = ctx.paths.mapStoredPath(ctx.settings.strSpanCalculator.trimmed());
        path = !configured.isEmpty() && QFileInfo::exists(configured) ? configured : QString();
    }
    // The file checked is the file started: a bare name would otherwise be looked up on PATH.
    if (!path.isEmpty())
        path = QFileInfo(path).absoluteFilePath();
    if (path.isEmpty())
        reason = QStringLiteral("SPAN Exe Not Found!");
    else if (!usableCalculator(path, &reason))
        path.clear();
    if (why)
        *why = reason;
    return path;
}

SpanCalculatorRun::SpanCalculatorRun(AppContext &ctx, SpanCalculatorUse *use)
    : m_ctx(ctx), m_use(use), m_dir(runFolderTemplate(ctx))
{
    if (m_dir.isValid())
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

SpanCalculatorRun::~SpanCalculatorRun()
{
    if (m_use && m_use->m_run == this)
        m_use->m_run = nullptr;
}

bool SpanCalculatorRun::endCalculator()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return false;
    m_endedFromOutside = true;
    endCalculatorAndAllItStarted(*m_process, m_ctx);
    return true;
}

void SpanCalculatorRun::keep(const QString &why)
{
    if (!m_dir.isValid())
        return;
    m_dir.setAutoRemove(false);
    m_ctx.log.LogError(why + QStringLiteral(" (the run's files are kept in ") + m_dir.path() + u')', kTag);
}

bool SpanCalculatorRun::run(const QString &calculator, const QString &riskFile, const QByteArray &positions,
                            const QString &today, QString *why, const std::function<bool()> &stopRequested)
{
    UserInterface &ui = m_ctx.ui;
    if (!m_dir.isValid()) {
        *why = QStringLiteral("SPAN Run Failed : no folder for the run (") + m_dir.errorString() + u')';
        return false;
    }
    const QString risk = m_dir.filePath(QStringLiteral("risk.spn"));
    const QString pos = m_dir.filePath(QStringLiteral("nsccl.") + today + QStringLiteral(".pos"));
    const QString script = m_dir.filePath(QStringLiteral("CalSpan.txt"));
    const QString out = m_dir.filePath(QStringLiteral("nsccl.") + today + QStringLiteral(".oun"));
    QString error;
    if (!QFile::link(QFileInfo(riskFile).absoluteFilePath(), risk)) {
        *why = QStringLiteral("SPAN Run Failed : the risk-parameter file cannot be linked into ") + m_dir.path();
        return false;
    }
    if (!writeFileAtomically(pos, positions, &error, true)) {
        *why = QStringLiteral("SPAN Run Failed : ") + error;
        return false;
    }
    ui.setStatus(1, QStringLiteral("Create Calspan"));
    if (!writeFileAtomically(script, spanScript(risk, pos, out), &error, true)) {
        *why = QStringLiteral("SPAN Run Failed : ") + error;
        return false;
    }

    ui.setStatus(1, QStringLiteral("Run Shell"));
    // Under a supervisor, so that whatever the calculator starts ends with the run, however it ends.
    QProcess p;
    superviseProgram(p, calculator, {script});
    p.setWorkingDirectory(m_dir.path());
    p.setStandardErrorFile(m_dir.filePath(QStringLiteral("calculator.log")));
    p.start();
    if (!p.waitForStarted(30000)) {
        ui.setStatus(1, QStringLiteral("SPAN Run Failed"));
        *why = QStringLiteral("SPAN Run Failed : ") + p.errorString();
        keep(*why);
        return false;
    }
    // While it runs the quit reaches the calculator through `m_use`, and ends it before it saves.
    m_process = &p;
    m_endedFromOutside = false;
    if (m_use)
        m_use->m_run = this;
    const auto released = qScopeGuard([this] {
        m_process = nullptr;
        if (m_use && m_use->m_run == this)
            m_use->m_run = nullptr;
    });
    const qint64 limitMs = qint64(std::max(1, m_ctx.settings.lngSpanTimeout)) * 1000;
    // The calculator's time counts from its own start; the supervisor's start is bounded apart.
    constexpr qint64 kStartMs = 30000;
    bool started = false;
    QElapsedTimer clock;
    clock.start();
    // The windows stay live while the calculator works.
    while (!p.waitForFinished(100)) {
        if (p.state() == QProcess::NotRunning)
            break;
        ui.processEvents();
        if (m_endedFromOutside || (stopRequested && stopRequested()))
            break;
        if (!started && supervisedProgramStarted(p)) {
            started = true;
            clock.restart();
        }
        if (clock.elapsed() > (started ? limitMs : kStartMs)) {
            endCalculatorAndAllItStarted(p, m_ctx);
            ui.setStatus(1, QStringLiteral("SPAN Run Failed"));
            *why = started ? QStringLiteral("SPAN Run Failed : the calculator did not finish within %1 seconds")
                                 .arg(limitMs / 1000)
                           : QStringLiteral("SPAN Run Failed : the calculator could not be started within %1 seconds")
                                 .arg(kStartMs / 1000);
            keep(*why);
            return false;
        }
    }
    if (m_endedFromOutside || (stopRequested && stopRequested())) {
        // Nothing of a stopped run is kept: the quit that stopped it has the last word.
        endCalculatorAndAllItStarted(p, m_ctx);
        m_stopped = true;
        ui.setStatus(1, QStringLiteral("SPAN Run Stopped"));
        *why = QStringLiteral("SPAN Run Stopped : the quit ended the calculator; no margins were read");
        return false;
    }
    ui.processEvents();
    if (const QString notStarted = supervisedStartError(p); !notStarted.isEmpty()) {
        ui.setStatus(1, QStringLiteral("SPAN Run Failed"));
        *why = QStringLiteral("SPAN Run Failed : the calculator could not be started (") + notStarted + u')';
        keep(*why);
        return false;
    }
    // A calculator that fails may still leave an output, whole or in part: none of it is taken.
    QString failure;
    if (p.exitStatus() != QProcess::NormalExit)
        failure = QStringLiteral("the calculator stopped abnormally");
    else if (p.exitCode() != 0)
        failure = QStringLiteral("the calculator ended with exit code %1").arg(p.exitCode());
    else if (!QFileInfo(out).isFile())
        failure = QStringLiteral("the calculator wrote no output file (exit code 0)");
    if (!failure.isEmpty()) {
        ui.setStatus(1, QStringLiteral("SPAN Run Failed"));
        const QString log = m_dir.filePath(QStringLiteral("calculator.log"));
        *why = QStringLiteral("SPAN Run Failed : ") + failure + errorOutputBegins(log)
               + QStringLiteral("\r\nIts log is kept: ") + log;
        keep(*why);
        return false;
    }
    ui.setStatus(1, QStringLiteral("SPAN Run Finished"));
    m_output = out;
    return true;
}

} // namespace kav
