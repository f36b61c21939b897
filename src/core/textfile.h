#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QFile;

namespace kav {

// The system's own text files are single-byte (Latin-1), end their lines with CR LF and are
// rewritten whole: written to a temporary file beside the target and renamed over it.

// Splits text into lines the way a line-by-line reader sees them: CR LF, LF or a lone CR end a
// line, and a terminator at the very end does not start another line.
QStringList splitLines(const QString &text);

// Reads a whole file as Latin-1. Returns false (and leaves `text` empty) when it cannot be read.
bool readLatin1File(const QString &path, QString *text, QString *error = nullptr);

// Writes `bytes` to `path` atomically with the given permissions (e.g. 0600). Returns false with
// the reason in `error`.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                         bool ownerOnly = false);

// One line of a text file as Latin-1, without its line end; false at the end of the file.
bool readTextLine(QFile &f, QString *line);

// Latin-1 bytes of `text` (characters outside Latin-1 become '?').
QByteArray toLatin1Bytes(const QString &text);

} // namespace kav
