#include "expiry/spancalculator.h"

#include "core/context.h"
#include "core/textfile.h"
#include "expiry/spanfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace kav {

namespace {

const QString kTag = QStringLiteral("SPANLOADCLICK");

// Anyone who may rewrite the calculator may run their own code as the user.
bool usableCalculator(const QString &path, QString *why)
{
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isExecutable()) {
        *why = QStringLiteral("SPAN Exe Not Usable : ") + path + QStringLiteral(" is not an executable file");
        return false;
    }
    if (fi.permissions() & (QFile::WriteGroup | QFile::WriteOther)) {
        *why = QStringLiteral("SPAN Exe Not Usable : ") + path + QStringLiteral(" may be changed by other users");
        return false;
    }
    return true;
}

} // namespace

QString FindSpanCalculator(const AppContext &ctx, QString *why)
{
    QString reason;
    QString path = ctx.paths.file(QStringLiteral("spanit.exe"));
    if (!QFileInfo::exists(path)) {
        const QString configured = ctx.paths.mapStoredPath(ctx.settings.strSpanCalculator.trimmed());
        path = !configured.isEmpty() && QFileInfo::exists(configured) ? configured : QString();
    }
    if (path.isEmpty())
        reason = QStringLiteral("SPAN Exe Not Found!");
    else if (!usableCalculator(path, &reason))
        path.clear();
    if (why)
        *why = reason;
    return path;
}

SpanCalculatorRun::SpanCalculatorRun(AppContext &ctx) : m_ctx(ctx), m_dir(QDir::tempPath() + QStringLiteral("/kaviron-span-XXXXXX"))
{
    if (m_dir.isValid())
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

SpanCalculatorRun::~SpanCalculatorRun() = default;

void SpanCalculatorRun::keep(const QString &why)
{
    if (!m_dir.isValid())
        return;
    m_dir.setAutoRemove(false);
    m_ctx.log.LogError(why + QStringLiteral(" (the run's files are kept in ") + m_dir.path() + u')', kTag);
}

bool SpanCalculatorRun::run(const QString &calculator, const QString &riskFile, const QByteArray &positions,
                            const QString &today, QString *why)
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
    QProcess p;
    p.setProgram(calculator);
    p.setArguments({script});
    p.setWorkingDirectory(m_dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(m_dir.filePath(QStringLiteral("calculator.log")));
    p.start();
    if (!p.waitForStarted(30000)) {
        ui.setStatus(1, QStringLiteral("SPAN Run Failed"));
        *why = QStringLiteral("SPAN Run Failed : ") + p.errorString();
        keep(*why);
        return false;
    }
    const qint64 limitMs = qint64(std::max(1, m_ctx.settings.lngSpanTimeout)) * 1000;
    QElapsedTimer clock;
    clock.start();
    // The windows stay live while the calculator works.
    while (!p.waitForFinished(100)) {
        if (p.state() == QProcess::NotRunning)
            break;
        ui.processEvents();
        if (clock.elapsed() > limitMs) {
            p.kill();
            p.waitForFinished(5000);
            ui.setStatus(1, QStringLiteral("SPAN Run Failed"));
            *why = QStringLiteral("SPAN Run Failed : the calculator did not finish within %1 seconds")
                       .arg(limitMs / 1000);
            keep(*why);
            return false;
        }
    }
    ui.processEvents();
    if (p.exitStatus() != QProcess::NormalExit) {
        ui.setStatus(1, QStringLiteral("SPAN Run Failed"));
        *why = QStringLiteral("SPAN Run Failed : the calculator stopped abnormally");
        keep(*why);
        return false;
    }
    ui.setStatus(1, QStringLiteral("SPAN Run Finished"));
    if (!QFileInfo(out).isFile()) {
        *why = QStringLiteral("SPAN Run Failed : the calculator wrote no output file");
        keep(*why);
        return false;
    }
    m_output = out;
    return true;
}

} // namespace kav
