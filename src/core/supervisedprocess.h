#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

namespace kav {

// An outside program run so that nothing it starts outlives its run: a second copy of this program,
// started for that alone, runs it and takes in every process it leaves behind (a background child,
// one that left its process group or session). When the program ends, when the supervisor is asked
// to stop it, or when the program that started the supervisor ends, however that happens, the
// supervisor ends every process below it and ends itself only once none is left.

// Makes `process` start `program` with `arguments` under a supervisor; the caller sets the rest
// (working folder, files) and starts it. The program gets the supervisor's standard input and,
// for both its output channels, the supervisor's standard error; the supervisor's standard output
// tells the program's start (supervisedProgramStarted(), supervisedStartError()). The
// supervisor's exit is the program's: its exit code, or a crash when a signal ended the program.
void superviseProgram(QProcess &process, const QString &program, const QStringList &arguments);

// Whether the supervisor has started the program, as far as what it said has been read.
bool supervisedProgramStarted(QProcess &process);

// After the supervisor has ended: why it could not start the program (such as "Exec format
// error"), or empty when it did.
QString supervisedStartError(QProcess &process);

// Asks the supervisor to end the program and everything it started, and waits until it has, at
// most `waitMs`. False when it did not end in time: it is then killed, and what it held may run on.
bool endSupervised(QProcess &process, int waitMs);

// The supervisor's side: when this program was started as a supervisor, runs the program it was
// given and gives the exit; nothing otherwise. Every main() of the project calls it first.
std::optional<int> RunSupervisorIfAsked(int argc, char **argv);

} // namespace kav
