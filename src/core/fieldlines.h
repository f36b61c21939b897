#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <vector>

class QFile;

namespace kav {

class BoundedLineReader;

// Reads an outside text file (an exchange's reference file, a bhavcopy) line by line as single-byte
// text and splits each line at one delimiter, with no quoting. CR LF, LF or a lone CR end a line;
// a UTF-8 byte-order mark that opens the file is not part of its first line.
//
// The file's first line that is not blank (its header) tells how many fields a whole line has. A
// later line with fewer fields, or a last line the file ends inside (no line end after it), is cut:
// what it holds may be a part of what the file meant, so no value is taken from it. `cut()` says
// why, for the caller to pass the line over or refuse the file.
class FieldLines {
public:
    enum class Cut { None, FewerFields, NoLineEnd, TooLong };

    FieldLines(const QString &path, char delimiter);
    ~FieldLines();

    // False with the reason when the file cannot be opened.
    bool open(QString *error);
    // Moves to the next line; false at the end of the file or when it can no longer be read.
    bool next();
    // Why the file could not be read to its end; empty when it could.
    QString error() const;

    qint64 lineNumber() const { return m_lineNumber; }
    // The first line that is not blank; the fields it has.
    bool isHeader() const { return m_isHeader; }
    qsizetype headerFields() const { return m_headerFields; }
    // The line holds nothing but blanks: no row, never cut.
    bool blank() const { return m_blank; }
    Cut cut() const { return m_cut; }
    // "line 9: 8 fields where the header has 16", "line 9: no line end, the file ends inside it".
    QString cutText() const;

    qsizetype fieldCount() const { return qsizetype(m_fields.size()); }
    // Field `i` (from 0) as Latin-1; empty past the end of the line.
    QString field(qsizetype i) const;
    QString trimmed(qsizetype i) const { return field(i).trimmed(); }

private:
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<BoundedLineReader> m_reader;
    char m_delimiter;
    QByteArray m_line;
    std::vector<QByteArrayView> m_fields;
    qint64 m_lineNumber = 0;
    qsizetype m_headerFields = -1;
    bool m_isHeader = false;
    bool m_blank = false;
    Cut m_cut = Cut::None;
    bool m_failed = false;
};

} // namespace kav
