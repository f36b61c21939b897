#pragma once

#include <QList>
#include <QString>

namespace kav::test {

// Writes a stand-in SPAN calculator (a shell script) at `path`, owner-executable. It runs the
// script it is given: reads the position file of the second "Load" line and writes the output
// named in the "save" line, one "<ccPort>" per combined commodity with spanReq = 1000 x the sum of
// |net| of its entries and anov = 10, each portfolio keeping its "<acctId>".
// The environment variable SPAN_STANDIN_FAIL makes it misbehave:
//   nooutput  writes nothing;   hang     waits 30 s for a child of its own (its pid in
//             child.pid beside the script, its own in calculator.pid) first;
//   slow      waits a second first;
//   empty     writes an empty output;   garbage  writes a line of text and no portfolio;
//   sparse    writes 300,000,000 zero bytes, made sparse at once (no line end in them);
//   huge      writes figures whose difference is beyond a double;
//   past      writes margins of 1e20, more than a sheet's figures hold;
//   unknown   adds a commodity UNKNOWNSYM ahead of the others;
//   tags      writes SPANREQ in capitals and an indented anov (which is not read);
//   bad       writes a spanReq that is not a number;
//   partial   writes the first commodity only, says "out of memory while processing <the next
//             one>" on its error output and exits 3;
//   exit1     writes the whole output, says "licence check failed" and exits 1;
//   nooutput3 writes nothing, says "cannot open the risk parameter file" and exits 3.
// SPAN_STANDIN_LEAVE (StandInLeaves) makes it first start two processes that run on for a minute:
// "sleep 60 &" and one that leaves its process group and session (setsid).
void writeSpanStandIn(const QString &path);

// Whether process `pid` runs (a zombie has ended).
bool processRuns(qint64 pid);

// Sets SPAN_STANDIN_LEAVE for its lifetime: every run of the stand-in adds the pids of the two
// processes it leaves to `file`.
class StandInLeaves {
public:
    explicit StandInLeaves(const QString &file);
    ~StandInLeaves();
    QList<qint64> pids() const;
    QList<qint64> running() const; // those of pids() that still run
private:
    QString m_file;
};

// Sets SPAN_STANDIN_FAIL for its lifetime.
class StandInMode {
public:
    explicit StandInMode(const char *mode);
    ~StandInMode();
};

} // namespace kav::test
