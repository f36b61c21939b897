#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace kav {

// The system's own text files are single-byte (Latin-1), end their lines with CR LF and are
// rewritten whole: written to a temporary file beside the target and renamed over it.

// Splits text into lines the way a line-by-line reader sees them: CR LF, LF or a lone CR end a
// line, and a terminator at the very end does not start another line.
QStringList splitLines(const QString &text);

// Reads a whole text file of the system's own or of a user: Latin-1, unless it opens with a UTF-8
// byte-order mark (an editor saved it as UTF-8): then the mark is dropped and the rest read as
// UTF-8 when it is. Returns false (and leaves `text` empty) when it cannot be read.
bool readTextFile(const QString &path, QString *text, QString *error = nullptr);
// The text of such a file from its bytes, read the same way.
QString textFileText(QByteArrayView bytes);
// One line of such a file from its bytes, read line by line: after a UTF-8 byte-order mark UTF-8
// when the line is, else Latin-1.
QString textFileLine(QByteArrayView bytes, bool afterByteOrderMark);

// A write that replaces one of the system's own files whole, as QSaveFile does it: the text goes
// to a copy beside the file and commit() renames the copy over it (a link is followed to the file
// it names; an existing file keeps its permissions). The copy is named after the file, then
// kWriteCopyInfix and six letters or digits: a name only this program makes, so that the copy a
// kill in the middle leaves behind is told from every file of the user's (removeLeftWriteCopies).
// Without commit() the copy goes and the file stays as it was.
class ReplacingFile : public QFile {
public:
    explicit ReplacingFile(const QString &target);
    ~ReplacingFile() override;
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Write only: makes the copy. False with the reason in errorString().
    bool open(OpenMode mode) override;
    // Puts the copy in the file's place; false (the copy removed, the file as it was) after any
    // failed write, a cancelWriting() or a failed rename.
    bool commit();
    // The copy is thrown away at commit().
    void cancelWriting();

protected:
    qint64 writeData(const char *data, qint64 len) override;

private:
    void removeCopy();

    QString m_target;
    QString m_failure; // why the write cannot be committed
};

// What a replacing write puts between the file's name and the six characters of its copy.
inline constexpr char kWriteCopyInfix[] = ".kaviron-tmp-";

// Writes `bytes` to `path` atomically with the given permissions (e.g. 0600). Returns false with
// the reason in `error`.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                         bool ownerOnly = false);

// The copies that replacing writes of such files (ReplacingFile) leave beside them when the
// program is killed while it writes: the file's name, kWriteCopyInfix and six letters or digits.
// In `folder`, removes those of the files whose whole name matches the regular expression
// `fileName`; only plain files of the user's own with no other name, never a link, folder or
// anything else, and never a file of another name (such as a copy Qt's QSaveFile made, the name
// and "." and six letters, which a file of the user's may have as well).
// Returns the paths removed; `failed` gets each copy that could not be removed, with why.
QStringList removeLeftWriteCopies(const QString &folder, const QString &fileName, QStringList *failed = nullptr);

// One line of a text file as Latin-1, without its line end (CR LF, LF or a lone CR, as the
// delimited-file reader ends its lines); false at the end of the file, or once `limit` bytes
// (when not negative) have been read. A UTF-8 byte-order mark that opens the file is not part of
// its first line.
bool readTextLine(QFile &f, QString *line, qint64 limit = -1);

// The length of the file up to the end of its last complete line: a last line still being written
// (no line end yet) is left out. 0 when no line is complete; -1 when the file cannot be read.
// `size` (when given) gets the file's whole length as it was read.
qint64 completeLinesLength(const QString &path, qint64 *size = nullptr);
// The same of a file open for reading (its read position moves).
qint64 completeLinesLength(QFile &f, qint64 *size = nullptr);

// True when `bytes` open with a UTF-8 byte-order mark.
inline bool startsWithByteOrderMark(const char *bytes, qint64 size)
{
    return size >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF';
}

// Latin-1 bytes of `text` (characters outside Latin-1 become '?').
QByteArray toLatin1Bytes(const QString &text);

// Bytes of one of the system's own text files that readTextFile gives back as `text`: Latin-1
// while every character fits (the file stays as it always was), else a UTF-8 byte-order mark and
// UTF-8, so that no character becomes '?'.
QByteArray textFileBytes(const QString &text);

// Bytes of a text this system writes and reads back itself, such as file paths: Latin-1 while
// every character fits, else UTF-8, so that no character becomes '?'.
QByteArray ownTextBytes(const QString &text);
// Reads a file written with ownTextBytes (or an older Latin-1 one): UTF-8 when its bytes are
// UTF-8, else Latin-1. False (and `text` empty) when it cannot be read.
bool readOwnTextFile(const QString &path, QString *text, QString *error = nullptr);

// Reads an outside file line by line without ever holding more than `maxLine` bytes of a line:
// a longer one is passed over unread (TooLong), so a file of one endless line costs a buffer, not
// its size. CR LF, LF or a lone CR end a line, and a terminator at the very end does not start
// another; a UTF-8 byte-order mark that opens the file is not part of its first line.
class BoundedLineReader {
public:
    enum class Step { Line, TooLong, End, Error };

    // Reads `file` from where it stands.
    BoundedLineReader(QFile &file, qint64 maxLine);
    // The next line, without its line end, in `line` (Latin-1 bytes).
    Step next(QByteArray *line);
    // Lines handed out so far.
    qint64 lineNumber() const { return m_lineNumber; }
    // The last line handed out ended with a line end; false for a last line the file ends inside.
    bool lineEnded() const { return m_lineEnded; }
    // Bytes of the file taken up so far.
    qint64 position() const { return m_read - (m_end - m_at); }

private:
    bool fill();

    QFile &m_file;
    qint64 m_maxLine;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    qsizetype m_end = 0;
    qint64 m_read = 0;
    qint64 m_lineNumber = 0;
    bool m_afterCR = false;
    bool m_lineEnded = false;
    bool m_skipping = false;
    bool m_failed = false;
};

// The longest line the readers of the system's own settings files take (a column profile or a
// path is far shorter): a longer one is passed over unread, so an endless line costs nothing.
inline constexpr qint64 kOwnTextFileMaxLine = 64 * 1024;

// Reads a text file of the system's own or of a user line by line, as readTextFile and splitLines
// would give it (Latin-1, or UTF-8 after a UTF-8 byte-order mark), without ever holding more than
// `maxLine` bytes of a line: a longer one is passed over unread (TooLong).
class TextFileLines {
public:
    using Step = BoundedLineReader::Step;

    TextFileLines(const QString &path, qint64 maxLine);
    ~TextFileLines();
    // False with the reason when the file cannot be opened.
    bool open(QString *error = nullptr);
    // The next line, without its line end; `bytes` (when given) gets the line as the file holds it.
    Step next(QString *line, QByteArray *bytes = nullptr);
    // True when the file opens with a UTF-8 byte-order mark.
    bool byteOrderMark() const { return m_utf8; }
    // Lines handed out (or passed over) so far: the number of the last one.
    qint64 lineNumber() const;
    QString errorString() const;

private:
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<BoundedLineReader> m_reader;
    qint64 m_maxLine;
    bool m_utf8 = false;
};

} // namespace kav
