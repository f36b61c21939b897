/*
 * Writes an executable shell script that plays a SPAN calculator, and gives tests the means to
 * steer it and to see what it leaves running. StandInMode and StandInLeaves set an environment
 * variable for their lifetime, which the script inherits when it is started meanwhile.
 * StandInLeaves then reads back the pids the script appended to its file, and processRuns checks
 * each one in /proc.
 */
#include "support/spanstandin.h"

#include <QFile>

namespace kav::test {

namespace {

const char kScript[] = R"SH(#!/bin/sh
# Stand-in SPAN calculator for the tests.
script="$1"
pos=$(sed -n '3s/^Load //p' "$script" | tr -d '\r')
out=$(sed -n '5s/^save //p' "$script" | tr -d '\r')
if [ -n "$SPAN_STANDIN_LEAVE" ]; then
  sleep 60 & echo $! >> "$SPAN_STANDIN_LEAVE"
  detached="${script%/*}/detached.pid"
  setsid sh -c 'echo $$ > "$1.new"; mv "$1.new" "$1"; exec sleep 60' sh "$detached" &
  tries=0
  while [ ! -s "$detached" ] && [ $tries -lt 1000 ]; do sleep 0.01; tries=$((tries + 1)); done
  cat "$detached" >> "$SPAN_STANDIN_LEAVE"
fi
case "$SPAN_STANDIN_FAIL" in
  nooutput) exit 0 ;;
  nooutput3) echo "cannot open the risk parameter file" >&2; exit 3 ;;
  empty) : > "$out"; exit 0 ;;
  garbage) printf 'Unable to load risk parameter file\r\n<spanFile>\r\n' > "$out"; exit 0 ;;
  sparse) truncate -s 300000000 "$out"; exit 0 ;;
  hang) echo $$ > "${script%/*}/calculator.pid"; sleep 30 & echo $! > "${script%/*}/child.pid"; wait ;;
  slow) sleep 1 ;;
esac
awk -v mode="$SPAN_STANDIN_FAIL" '
  { sub(/\r$/, "") }
  /^<portfolio>$/ { print "<portfolio>"; if (mode == "unknown") { print "<ccPort>"; print "<cc>UNKNOWNSYM</cc>"; print "<spanReq>5</spanReq>"; print "</ccPort>" } next }
  /^<acctId>/ { print; next }
  /^<ccPort>$/ { cc = ""; sum = 0; next }
  /^<cc>/ { cc = $0; next }
  /^<net>/ { v = $0; gsub(/<\/?net>/, "", v); v = v + 0; if (v < 0) v = -v; sum += v; next }
  /^<\/ccPort>$/ {
    if (mode == "partial" && written > 0) { if (lost == "") { lost = cc; gsub(/<\/?cc>/, "", lost) } next }
    written++
    print "<ccPort>"; print cc
    if (mode == "tags") { printf "<SPANREQ>%.0f</SPANREQ>\n", sum * 1000; print "  <anov>999</anov>" }
    else if (mode == "bad") { print "<spanReq>many</spanReq>" }
    else if (mode == "huge") { print "<spanReq>1e308</spanReq>"; print "<anov>-1e308</anov>" }
    else if (mode == "past") { print "<spanReq>100000000000000000000</spanReq>"; print "<anov>0</anov>" }
    else { printf "<spanReq>%.0f</spanReq>\n", sum * 1000; print "<anov>10</anov>" }
    print "</ccPort>"; next
  }
  /^<\/portfolio>$/ { print "</portfolio>"; next }
  END { if (mode == "partial") print "out of memory while processing " lost > "/dev/stderr" }
' "$pos" > "$out"
case "$SPAN_STANDIN_FAIL" in
  partial) exit 3 ;;
  exit1) echo "licence check failed" >&2; exit 1 ;;
esac
)SH";

} // namespace

void writeSpanStandIn(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(kScript);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

bool processRuns(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // /proc/<pid>/stat reads "pid (name) state ...", and the name may hold ')' or spaces, so the
    // last ')' is found; the state letter sits two characters on, and "Z" counts as ended.
    const qsizetype end = text.lastIndexOf(')');
    return end > 0 && text.mid(end + 2, 1) != "Z";
}

StandInLeaves::StandInLeaves(const QString &file) : m_file(file)
{
    qputenv("SPAN_STANDIN_LEAVE", QFile::encodeName(file));
}

StandInLeaves::~StandInLeaves()
{
    qunsetenv("SPAN_STANDIN_LEAVE");
}

QList<qint64> StandInLeaves::pids() const
{
    QList<qint64> pids;
    QFile f(m_file);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (const qint64 pid = line.trimmed().toLongLong(); pid > 0)
                pids << pid;
    return pids;
}

QList<qint64> StandInLeaves::running() const
{
    QList<qint64> left;
    for (qint64 pid : pids())
        if (processRuns(pid))
            left << pid;
    return left;
}

StandInMode::StandInMode(const char *mode)
{
    qputenv("SPAN_STANDIN_FAIL", mode);
}

StandInMode::~StandInMode()
{
    qunsetenv("SPAN_STANDIN_FAIL");
}

} // namespace kav::test
