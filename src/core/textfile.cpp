/*
 * Reads and writes text files that are Latin-1 unless they open with a UTF-8 byte-order mark, and
 * replaces files whole. Whole files go through readAllBytes and then textFileText or utf8OrLatin1.
 * Line-by-line reading goes through readTextLine, BoundedLineReader or TextFileLines;
 * TextFileLines opens the file, checks its first three bytes for the mark, then decodes each raw
 * line from its BoundedLineReader with textFileLine. ReplacingFile writes to a copy beside the
 * target, keeps the first failure in m_failure, and needs open() before writing and commit() to
 * keep the result; otherwise its destructor removes the copy. removeLeftWriteCopies finds the
 * copies a killed writer left, by the same naming.
 */
#include "core/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kav {

// Each CR or LF closes the current line, and a CR directly followed by LF counts once: "a\r\nb\n"
// gives "a","b", while "a\r\rb" gives "a","","b".
QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(current);
            current.clear();
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
        } else {
            current.append(c);
        }
    }
    // Only a nonempty tail becomes a line, so a trailing terminator adds none and empty text gives
    // an empty list.
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

namespace {

bool readAllBytes(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    return true;
}

// UTF-8 when the bytes are valid UTF-8, else Latin-1 (accented Latin-1 letters are no valid UTF-8).
QString utf8OrLatin1(QByteArrayView bytes)
{
    // Stateless, so hasError() speaks of these bytes alone; one invalid sequence anywhere makes
    // the whole text Latin-1, not just that part.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : decoded;
}

} // namespace

// Without the mark the bytes are read as Latin-1 even when they happen to be valid UTF-8.
QString textFileText(QByteArrayView bytes)
{
    // Inside the first line the mark would hide its key, date or code.
    if (startsWithByteOrderMark(bytes.data(), bytes.size()))
        return utf8OrLatin1(bytes.sliced(3));
    return QString::fromLatin1(bytes);
}

// The flag is the file's mark, but each line is then judged on its own bytes, so one file can mix
// UTF-8 and Latin-1 lines.
QString textFileLine(QByteArrayView bytes, bool afterByteOrderMark)
{
    return afterByteOrderMark ? utf8OrLatin1(bytes) : QString::fromLatin1(bytes);
}

// `text` is cleared first, so a failed read leaves it empty.
bool readTextFile(const QString &path, QString *text, QString *error)
{
    text->clear();
    QByteArray bytes;
    if (!readAllBytes(path, &bytes, error))
        return false;
    *text = textFileText(bytes);
    return true;
}

// peek() copies without consuming and only the bytes through the line end are skipped, so the
// position ends at the start of the next line; `at` is the line's own start.
bool readTextLine(QFile &f, QString *line, qint64 limit)
{
    const qint64 at = f.pos();
    if (f.atEnd() || (limit >= 0 && at >= limit))
        return false;
    // Up to the first CR or LF, looked for a stretch at a time: a file whose lines end in CR
    // alone holds no LF to read up to.
    QByteArray bytes;
    char stretch[256];
    for (;;) {
        qint64 room = qint64(sizeof stretch);
        // Capping the peek at limit - pos keeps a line from reading past `limit`; at the limit
        // room is 0 and the line ends with what was gathered.
        if (limit >= 0)
            room = std::min(room, limit - f.pos());
        const qint64 got = room > 0 ? f.peek(stretch, room) : 0;
        if (got <= 0)
            break;
        const char *end = std::find_if(stretch, stretch + got, [](char c) { return c == '\r' || c == '\n'; });
        bytes.append(stretch, end - stretch);
        // No line end in this stretch: consume all of it and look at the next.
        if (end == stretch + got) {
            f.skip(got);
            continue;
        }
        f.skip(end - stretch + 1);
        // A CR LF is one line end, also when its LF comes with the next stretch.
        char next = 0;
        if (*end == '\r' && (limit < 0 || f.pos() < limit) && f.peek(&next, 1) == 1 && next == '\n')
            f.skip(1);
        break;
    }
    // The mark is removed only from a line that began at offset 0; read as Latin-1 it would
    // otherwise show as three characters.
    if (at == 0 && startsWithByteOrderMark(bytes.constData(), bytes.size()))
        bytes.remove(0, 3);
    *line = QString::fromLatin1(bytes);
    return true;
}

qint64 completeLinesLength(const QString &path, qint64 *size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return completeLinesLength(f, size);
}

// Searches back from the end and returns the offset just past the last CR or LF, e.g. "ab\ncd"
// (size 5) gives 3 and "ab\n" gives 3, the whole size. A failed seek or short read gives -1.
qint64 completeLinesLength(QFile &f, qint64 *size)
{
    // Back from the end in pieces to the last line end.
    constexpr qint64 kPiece = 64 * 1024;
    // The size is taken once; bytes appended while searching are neither searched nor counted.
    qint64 end = f.size();
    if (size)
        *size = end;
    QByteArray piece;
    while (end > 0) {
        const qint64 from = std::max<qint64>(0, end - kPiece);
        if (!f.seek(from))
            return -1;
        piece = f.read(end - from);
        if (piece.size() != end - from)
            return -1;
        for (qint64 i = piece.size() - 1; i >= 0; --i)
            if (piece[i] == '\n' || piece[i] == '\r')
                return from + i + 1;
        end = from;
    }
    return 0;
}

QByteArray toLatin1Bytes(const QString &text)
{
    return text.toLatin1();
}

// Text that fits Latin-1 takes one byte per character; a single character above 0xff makes the
// whole text UTF-8 behind the mark.
QByteArray textFileBytes(const QString &text)
{
    // Latin-1 text that opens like a byte-order mark would be read as one.
    const bool latin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xff; })
                        && !text.startsWith(QLatin1String("\xEF\xBB\xBF"));
    return latin1 ? text.toLatin1() : QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// No mark is written: readOwnTextFile tells the two encodings apart by whether the bytes are valid
// UTF-8.
QByteArray ownTextBytes(const QString &text)
{
    const bool latin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xff; });
    return latin1 ? text.toLatin1() : text.toUtf8();
}

bool readOwnTextFile(const QString &path, QString *text, QString *error)
{
    text->clear();
    QByteArray bytes;
    if (!readAllBytes(path, &bytes, error))
        return false;
    // A mark is skipped when present; the rest is still decided by validity alone.
    const qsizetype mark = startsWithByteOrderMark(bytes.constData(), bytes.size()) ? 3 : 0;
    *text = utf8OrLatin1(QByteArrayView(bytes).sliced(mark));
    return true;
}

ReplacingFile::ReplacingFile(const QString &target) : m_target(target) {}

ReplacingFile::~ReplacingFile()
{
    removeCopy();
}

// Clearing the name makes later calls, and the destructor, remove nothing; after a successful
// commit this keeps the renamed file from being deleted.
void ReplacingFile::removeCopy()
{
    if (isOpen())
        QFile::close();
    if (!fileName().isEmpty())
        QFile::remove(fileName());
    setFileName(QString());
}

bool ReplacingFile::open(OpenMode mode)
{
    // The copy is always new and replaces the whole file, so read, append, NewOnly and
    // ExistingOnly are refused, as is a second open.
    if (isOpen() || !(mode & WriteOnly) || (mode & (ReadOnly | Append | NewOnly | ExistingOnly))) {
        setErrorString(QStringLiteral("Unsupported open mode"));
        return false;
    }
    m_failure.clear();
    QFileInfo existing(m_target);
    if (existing.exists() && !existing.isWritable()) {
        setErrorString(QStringLiteral("Existing file %1 is not writable").arg(m_target));
        return false;
    }
    if (existing.isDir()) {
        setErrorString(QStringLiteral("Filename refers to a directory"));
        return false;
    }
    // A link is followed, without needing its file to exist.
    QString final = m_target;
    // A chain of links that does not end within the loop leaves the target as given.
    if (existing.isSymLink()) {
        int depth = 128;
        while (--depth && existing.isSymLink())
            existing.setFile(existing.symLinkTarget());
        if (depth > 0)
            final = existing.filePath();
    }
    // The copy is made beside the link's final file and the rename replaces that file, so the link
    // itself stays.
    m_target = final;
    // Until the file's own permissions are given to it, only the user can read the copy.
    const Permissions start = existing.exists()
        ? ReadOwner | WriteOwner
        : ReadOwner | WriteOwner | ReadGroup | WriteGroup | ReadOther | WriteOther;
    // Up to 100 names of the target, the infix and six of these 62 characters; NewOnly makes open
    // fail rather than reuse a name that exists.
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString copy = m_target + QLatin1String(kWriteCopyInfix);
        for (int i = 0; i < 6; ++i)
            copy += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)]);
        setFileName(copy);
        if (QFile::open(mode | NewOnly, start)) {
            if (existing.exists())
                setPermissions(existing.permissions());
            return true;
        }
        // Only a name taken already is tried again.
        if (!QFileInfo(copy).isSymLink() && !QFileInfo::exists(copy))
            break;
    }
    // The name is cleared so that removeCopy() never deletes the file this open failed on, which
    // this object did not create; the reason is kept across the reset.
    const QString why = errorString();
    setFileName(QString());
    setErrorString(why);
    return false;
}

// After the first failure every later write returns -1 without touching the copy, so commit()
// reports that first reason.
qint64 ReplacingFile::writeData(const char *data, qint64 len)
{
    if (!m_failure.isEmpty())
        return -1;
    const qint64 written = QFile::writeData(data, len);
    if (written != len)
        m_failure = errorString();
    return written;
}

// An earlier failure's reason is kept rather than replaced.
void ReplacingFile::cancelWriting()
{
    if (isOpen() && m_failure.isEmpty())
        m_failure = QStringLiteral("Writing canceled by application");
}

// Flush, fsync, close and rename run in that order, each only while nothing has failed; the rename
// puts the finished copy in the target's place in one step. The fsync result is not checked.
bool ReplacingFile::commit()
{
    if (!isOpen())
        return false;
    if (m_failure.isEmpty() && !flush())
        m_failure = errorString();
    if (m_failure.isEmpty())
        ::fsync(handle()); // where the file system can
    QFile::close();
    // Closing may write buffered data, so its error is checked after close.
    if (m_failure.isEmpty() && error() != NoError)
        m_failure = errorString();
    if (m_failure.isEmpty()
        && ::rename(QFile::encodeName(fileName()).constData(), QFile::encodeName(m_target).constData()) != 0)
        m_failure = QString::fromLocal8Bit(std::strerror(errno));
    if (m_failure.isEmpty()) {
        // The copy now is the target; without a name, the destructor leaves it.
        setFileName(QString());
        return true;
    }
    const QString failure = m_failure;
    removeCopy();
    setErrorString(failure);
    return false;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error, bool ownerOnly)
{
    ReplacingFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// The part before the infix must match `fileName` whole: with fileName "prices\\.txt",
// "prices.txt" + infix + "a1B2c3" is removed, "oldprices.txt" + infix + "a1B2c3" is not.
QStringList removeLeftWriteCopies(const QString &folder, const QString &fileName, QStringList *failed)
{
    QStringList removed;
    static const QRegularExpression copyName(QStringLiteral("^(.+)%1[A-Za-z0-9]{6}$")
                                                 .arg(QRegularExpression::escape(QLatin1String(kWriteCopyInfix))));
    const QRegularExpression wanted(QRegularExpression::anchoredPattern(fileName));
    // Looked at and removed through the folder opened once: a name is judged where it is removed.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return removed;
    const auto closeDir = qScopeGuard([dir] { ::close(dir); });
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QRegularExpressionMatch m = copyName.match(name);
        if (!m.hasMatch() || !wanted.match(m.captured(1)).hasMatch())
            continue;
        const QByteArray local = QFile::encodeName(name);
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW judges a link itself; links, non-regular files, files of another
        // owner and files with a second hard link are skipped.
        if (::fstatat(dir, local.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue;
        const QString path = QDir(folder).filePath(name);
        if (::unlinkat(dir, local.constData(), 0) == 0)
            removed << path;
        else if (failed)
            *failed << path + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(errno)) + u')';
    }
    return removed;
}

// A negative maxLine becomes 0, so every nonempty line is TooLong.
BoundedLineReader::BoundedLineReader(QFile &file, qint64 maxLine) : m_file(file), m_maxLine(std::max<qint64>(maxLine, 0))
{
}

// m_read counts every byte read, so position() is m_read less what is still unread in the buffer.
// Returns false at end of file, and on a read error with m_failed set.
bool BoundedLineReader::fill()
{
    constexpr qint64 kChunk = 64 * 1024;
    if (m_buffer.size() != kChunk)
        m_buffer.resize(kChunk);
    // Taken before reading: only a piece read from offset 0 can lose a mark, so a reader started
    // mid-file keeps those bytes.
    const bool atStart = m_file.pos() == 0;
    const qint64 n = m_file.read(m_buffer.data(), kChunk);
    if (n < 0) {
        m_failed = true;
        return false;
    }
    m_at = 0;
    m_end = n;
    // A byte-order mark opens the first piece or not at all.
    if (atStart && startsWithByteOrderMark(m_buffer.constData(), n))
        m_at = 3;
    m_read += n;
    return n > 0;
}

BoundedLineReader::Step BoundedLineReader::next(QByteArray *line)
{
    line->clear();
    bool any = false;
    for (;;) {
        // At end of file a last line without a line end is given only if it has bytes, so "a\n"
        // gives Line "a" then End.
        if (m_at == m_end && !fill()) {
            if (m_failed)
                return Step::Error;
            m_skipping = false;
            if (!any)
                return Step::End;
            ++m_lineNumber;
            m_lineEnded = false;
            return Step::Line;
        }
        const char *data = m_buffer.constData();
        // The LF of a CR LF that the last piece ended between.
        if (m_afterCR && m_at < m_end) {
            m_afterCR = false;
            if (data[m_at] == '\n') {
                ++m_at;
                continue;
            }
        }
        qsizetype end = m_at;
        while (end < m_end && data[end] != '\n' && data[end] != '\r')
            ++end;
        const bool ended = end < m_end;
        const qsizetype from = m_at;
        const qsizetype length = end - from;
        // m_at steps past the line end, or to the end of the piece when none was found.
        m_at = ended ? end + 1 : m_end;
        if (ended)
            m_afterCR = data[end] == '\r';
        if (m_skipping) {
            // The rest of a line too long to take, read past only once the caller goes on.
            m_skipping = !ended;
            continue;
        }
        // A line of exactly maxLine bytes is taken. With maxLine 4, "abcdef\n" gives TooLong at
        // once; when the line runs past the piece, m_skipping drops the rest on later calls.
        if (line->size() + length > m_maxLine) {
            line->clear();
            m_skipping = !ended;
            ++m_lineNumber;
            m_lineEnded = ended;
            return Step::TooLong;
        }
        line->append(data + from, length);
        // An empty line closed by a line end still returns Line through the ended branch; `any`
        // only matters at end of file.
        any = any || length > 0;
        if (ended) {
            ++m_lineNumber;
            m_lineEnded = true;
            return Step::Line;
        }
    }
}

// The QFile lives on the heap so the reference BoundedLineReader keeps stays valid.
TextFileLines::TextFileLines(const QString &path, qint64 maxLine)
    : m_file(std::make_unique<QFile>(path)), m_maxLine(maxLine)
{
}

TextFileLines::~TextFileLines() = default;

bool TextFileLines::open(QString *error)
{
    if (!m_file->open(QIODevice::ReadOnly)) {
        if (error)
            *error = m_file->errorString();
        return false;
    }
    char head[3];
    // peek() leaves the position at 0, so the reader still sees the mark and drops it itself.
    m_utf8 = m_file->peek(head, 3) == 3 && startsWithByteOrderMark(head, 3);
    m_reader = std::make_unique<BoundedLineReader>(*m_file, m_maxLine);
    return true;
}

TextFileLines::Step TextFileLines::next(QString *line, QByteArray *bytes)
{
    line->clear();
    QByteArray own;
    QByteArray &raw = bytes ? *bytes : own;
    raw.clear();
    // Before a successful open() every call gives Error.
    if (!m_reader)
        return Step::Error;
    const Step step = m_reader->next(&raw);
    if (step == Step::Line)
        *line = textFileLine(raw, m_utf8);
    return step;
}

qint64 TextFileLines::lineNumber() const
{
    return m_reader ? m_reader->lineNumber() : 0;
}

QString TextFileLines::errorString() const
{
    return m_file->errorString();
}

} // namespace kav
