#pragma once

#include "core/heldfile.h"
#include "store/textschema.h"

#include <QByteArray>
#include <QFile>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace kav {

// Reads a delimited text file as the rows of a table whose columns are "FieldName1" ...
// "FieldName<n>" (all text), as a `SchemaSection` describes it:
// - the file is single-byte (Latin-1); lines end in CR LF, LF or CR; empty lines are no rows;
//   a UTF-8 byte-order mark that opens the file is not part of its first line;
// - with a header the first line is skipped (names come from the section, never from the file);
// - fields are split at the section's delimiter; a field that begins with a double quote runs to
//   the closing quote, may hold delimiters, and "" inside it is one quote; a quote left open runs
//   to the end of its line;
// - blanks around an unquoted field are dropped;
// - fields past the last listed column are dropped, missing ones read as empty.
//
// The file is read in pieces as the rows are taken, never held whole. Fields are views into the
// piece in hand, valid until the next call of next(); copy what you keep (value() does).
//
//     DelimitedReader r(*SchemaSectionCSV(path, false));
//     if (!r.open(path, &error)) ...
//     while (r.next()) { const int qty = r.field(12).toInt(); const QString symbol = r.value(3); ... }
class DelimitedReader {
public:
    explicit DelimitedReader(SchemaSection section);

    const SchemaSection &section() const { return m_section; }
    int columnCount() const { return m_section.columnCount; }

    // Opens the file. False with the reason when it cannot be read. With a `limit` (not negative)
    // only the file's first `limit` bytes are read, as if it ended there. A reader opened
    // `forRereading` keeps the file open at its end, for reread().
    bool open(const QString &path, QString *error = nullptr, qint64 limit = -1, bool forRereading = false);
    // The same on a held file: the file it holds is read, whatever its path names by now.
    bool open(const HeldFile &held, QString *error = nullptr, qint64 limit = -1, bool forRereading = false);

    // A run of NUL bytes that opens a line is a hole a lost write left in the file (a power
    // loss), no text: the line's text starts after it, and a line of nothing else is no row.
    // Set before open(); nulLines() names the lines that held such a hole.
    void setNulHoles(bool on) { m_nulHoles = on; }
    struct NulLine {
        qsizetype lineNumber;
        bool onlyNul; // the line held nothing else
    };
    const std::vector<NulLine> &nulLines() const { return m_nulLines; }

    // Moves to the next row; false at the end of the file (or when it can no longer be read:
    // see error()).
    bool next();
    QString error() const { return m_error; }

    // FieldName<number> of the current row, numbered from 1; empty outside 1..columnCount().
    QLatin1StringView field(int number) const;
    QString value(int number) const { return QString(field(number)); }
    // By column name ("FieldName7", any letter case); empty for a name the section does not list.
    QString value(QStringView columnName) const;
    // Every column of the current row.
    QStringList row() const;
    // How many fields the current row's line holds, counting no further than columnCount().
    int fieldCount() const { return m_fieldCount; }

    // The current row's line as the file holds it, without its line end.
    QLatin1StringView line() const { return QLatin1StringView(m_lineBase + m_lineStart, m_lineEnd - m_lineStart); }

    // The current row's line number in the file, from 1.
    qsizetype lineNumber() const { return m_lineNumber; }
    // Where the current row's line starts in the file, in bytes.
    qint64 lineOffset() const { return m_bufOffset + m_lineStart; }

    // Once every row was read (next() gave false without an error): makes the row whose line
    // starts at `offset` (a lineOffset()) and has `lineNumber` the current row again, reading as
    // little of the file as it can. Rows read one after another near each other, forwards or
    // backwards, cost one read of the file for many. False with error() when it cannot be read.
    bool reread(qint64 offset, qsizetype lineNumber);
    // Once every row was read: reads the lines that start at `offsets` (lineOffset()s, in any
    // order) in one pass through the file and keeps them until the next call, so that reread()
    // of any of them reads nothing. Rows read again in an order far from the file's (shuffled,
    // merged from several files) then cost a pass for many. False with error() when the file
    // cannot be read.
    bool keepLines(std::vector<qint64> offsets);

    // "FieldName<n>" -> n; 0 for any other name.
    static int fieldNumber(QStringView columnName);

private:
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
        bool scratch = false; // in m_scratch (an unquoted copy) rather than in the line
    };

    void reset(const QString &path, bool forRereading);
    bool opened(bool ok, const QString &why, QString *error, qint64 limit);
    qsizetype afterNulHole(const char *base, qsizetype start, qsizetype end) const;
    void splitLine(const char *base, qsizetype start, qsizetype end);
    bool fill();
    bool readWindow(qint64 start);
    bool lineInPiece(qint64 offset, qsizetype *start, qsizetype *end);

    SchemaSection m_section;
    QFile m_file;
    QString m_path; // as the messages name the file
    bool m_nulHoles = false;
    std::vector<NulLine> m_nulLines;
    bool m_forRereading = false;
    qint64 m_left = -1; // bytes still to read under a limit; -1 without one
    qint64 m_dataEnd = -1;  // where the rows ended in the file, once read to the end
    qint64 m_rereadFrom = -1; // where the line read again last starts
    QByteArray m_buf;       // the piece of the file in hand
    qint64 m_bufOffset = 0; // where the piece starts in the file
    qsizetype m_pos = 0;    // start of the next line in m_buf
    qsizetype m_end = 0;    // end of the valid bytes in m_buf
    const char *m_lineBase = nullptr; // what holds the current row's line: m_buf or m_kept
    qsizetype m_lineStart = 0;
    qsizetype m_lineEnd = 0;
    bool m_eof = true;
    qsizetype m_lineNumber = 0;
    bool m_headerPending = false;
    std::vector<Span> m_fields;
    int m_fieldCount = 0;
    QByteArray m_scratch;
    QString m_error;
    // The lines keepLines() read, by where they start in the file.
    struct KeptLine {
        qint64 offset;
        qsizetype start;
        qsizetype length;
    };
    std::vector<KeptLine> m_keptLines; // by offset
    QByteArray m_kept;
};

// All rows of a file at once (small files: settings-sized, tests). False with the reason when the
// file cannot be read.
bool readDelimitedFile(const QString &path, const SchemaSection &section, QList<QStringList> *rows,
                       QString *error = nullptr);

} // namespace kav
