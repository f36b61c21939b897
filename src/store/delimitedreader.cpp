#include "store/delimitedreader.h"

#include "core/textfile.h"

#include <algorithm>
#include <cstring>

namespace kav {

namespace {

constexpr qsizetype kPiece = 1 << 20;

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The first line end (CR or LF) in data[from, to), or `to`. Looked for a short stretch at a
// time, so that a file with only one kind of line end is not searched to its end for the other.
qsizetype lineEnd(const char *data, qsizetype from, qsizetype to)
{
    constexpr qsizetype kStretch = 128;
    for (qsizetype at = from; at < to; at += kStretch) {
        const size_t n = size_t(std::min(kStretch, to - at));
        const void *lf = std::memchr(data + at, '\n', n);
        const size_t upTo = lf ? size_t(static_cast<const char *>(lf) - (data + at)) : n;
        if (const void *cr = std::memchr(data + at, '\r', upTo))
            return static_cast<const char *>(cr) - data;
        if (lf)
            return static_cast<const char *>(lf) - data;
    }
    return to;
}

} // namespace

DelimitedReader::DelimitedReader(SchemaSection section) : m_section(std::move(section))
{
    m_fields.resize(std::max(0, m_section.columnCount));
}

bool DelimitedReader::open(const QString &path, QString *error, qint64 limit, bool forRereading)
{
    reset(path, forRereading);
    m_file.setFileName(path);
    const bool ok = m_file.open(QIODevice::ReadOnly);
    return opened(ok, ok ? QString() : QStringLiteral("Cannot read %1: %2").arg(path, m_file.errorString()), error,
                  limit);
}

bool DelimitedReader::open(const HeldFile &held, QString *error, qint64 limit, bool forRereading)
{
    reset(held.path(), forRereading);
    QString why;
    const bool ok = held.openAgain(m_file, &why);
    return opened(ok, why, error, limit);
}

void DelimitedReader::reset(const QString &path, bool forRereading)
{
    m_file.close();
    m_path = path;
    m_forRereading = forRereading;
    m_dataEnd = -1;
    m_rereadFrom = -1;
    m_keptLines.clear();
    m_kept.clear();
    m_nulLines.clear();
    m_bufOffset = 0;
    m_pos = m_end = 0;
    m_lineNumber = 0;
    m_fieldCount = 0;
    m_eof = true;
    m_error.clear();
}

bool DelimitedReader::opened(bool ok, const QString &why, QString *error, qint64 limit)
{
    if (!ok) {
        m_error = why;
        if (error)
            *error = m_error;
        return false;
    }
    if (m_buf.size() < kPiece)
        m_buf.resize(kPiece);
    m_eof = false;
    m_headerPending = m_section.header;
    m_left = limit;
    char head[3];
    const qint64 peeked = m_file.peek(head, sizeof head);
    if (startsWithByteOrderMark(head, peeked) && (limit < 0 || limit >= 3)) {
        m_file.skip(3);
        m_bufOffset = 3;
        if (m_left > 0)
            m_left -= 3;
    }
    return true;
}

// Keeps the unread rest of the piece and appends the next bytes of the file; a line longer than
// the piece makes it grow.
bool DelimitedReader::fill()
{
    if (m_eof)
        return false;
    const qsizetype rest = m_end - m_pos;
    if (m_pos > 0 && rest > 0)
        std::memmove(m_buf.data(), m_buf.constData() + m_pos, size_t(rest));
    m_bufOffset += m_pos;
    m_pos = 0;
    m_end = rest;
    if (m_end == m_buf.size())
        m_buf.resize(m_buf.size() * 2);
    qint64 room = m_buf.size() - m_end;
    if (m_left >= 0)
        room = std::min(room, m_left);
    const qint64 got = room > 0 ? m_file.read(m_buf.data() + m_end, room) : 0;
    if (got < 0) {
        m_error = QStringLiteral("Cannot read %1: %2").arg(m_path, m_file.errorString());
        m_eof = true;
        return false;
    }
    if (got == 0) {
        m_eof = true;
        m_dataEnd = m_bufOffset + m_end;
        m_rereadFrom = m_dataEnd;
        if (!m_forRereading)
            m_file.close();
        return false;
    }
    m_end += got;
    if (m_left >= 0)
        m_left -= got;
    return true;
}

bool DelimitedReader::next()
{
    for (;;) {
        const char *data = m_buf.constData();
        const qsizetype end = lineEnd(data, m_pos, m_end);
        // A line is complete at its terminator, or at the end of the file; a CR that ends the
        // piece may be the first half of a CR LF.
        const bool terminated = end < m_end && !(data[end] == '\r' && end + 1 == m_end && !m_eof);
        if (!terminated && !m_eof) {
            fill();
            continue;
        }
        if (end == m_pos && end >= m_end) {
            m_fieldCount = 0;
            return false;
        }
        const qsizetype start = m_pos;
        m_pos = end;
        if (m_pos < m_end) {
            if (data[m_pos] == '\r' && m_pos + 1 < m_end && data[m_pos + 1] == '\n')
                ++m_pos;
            ++m_pos;
        }
        ++m_lineNumber;
        if (m_headerPending) {
            m_headerPending = false;
            continue;
        }
        if (end == start)
            continue;
        if (m_nulHoles) {
            const qsizetype text = afterNulHole(data, start, end);
            if (text != start)
                m_nulLines.push_back({m_lineNumber, text == end});
            if (text == end)
                continue;
        }
        splitLine(m_buf.constData(), start, end);
        return true;
    }
}

// Reads the piece of the rows that starts at `start` (as much as the piece holds).
bool DelimitedReader::readWindow(qint64 start)
{
    const qint64 want = std::min<qint64>(m_buf.size(), m_dataEnd - start);
    qint64 got = 0;
    if (m_file.seek(start)) {
        while (got < want) {
            const qint64 n = m_file.read(m_buf.data() + got, want - got);
            if (n <= 0)
                break;
            got += n;
        }
    }
    m_bufOffset = start;
    m_pos = 0;
    m_end = got;
    if (got == want)
        return true;
    m_error = QStringLiteral("Cannot read %1 again: it is shorter than when it was read").arg(m_path);
    m_end = 0;
    return false;
}

// Makes the piece in hand hold the whole line that starts at `offset`, and says where it is in
// the piece.
bool DelimitedReader::lineInPiece(qint64 offset, qsizetype *start, qsizetype *end)
{
    for (;;) {
        const qint64 at = offset - m_bufOffset;
        if (at >= 0 && at < m_end) {
            const qsizetype e = lineEnd(m_buf.constData(), qsizetype(at), m_end);
            if (e < m_end || m_bufOffset + m_end == m_dataEnd) {
                m_rereadFrom = offset;
                *start = qsizetype(at);
                *end = e;
                return true;
            }
            // The line runs past the piece: read from the line on, in a larger piece when the
            // line already started the piece.
            if (at == 0)
                m_buf.resize(m_buf.size() * 2);
            if (!readWindow(offset))
                return false;
            continue;
        }
        // Backwards (newest first through a file written oldest first), the piece ends where the
        // line read before starts: every line before that one ends before it.
        qint64 from = offset;
        if (offset < m_rereadFrom) {
            const qint64 until = std::min<qint64>(m_rereadFrom, offset + m_buf.size());
            from = std::max<qint64>(0, until - m_buf.size());
        }
        if (!readWindow(from))
            return false;
    }
}

bool DelimitedReader::reread(qint64 offset, qsizetype lineNumber)
{
    if (m_dataEnd < 0 || !m_file.isOpen() || offset < 0 || offset >= m_dataEnd) {
        m_error = QStringLiteral("Cannot read %1 again").arg(m_path);
        return false;
    }
    const auto kept = std::lower_bound(m_keptLines.cbegin(), m_keptLines.cend(), offset,
                                       [](const KeptLine &l, qint64 o) { return l.offset < o; });
    if (kept != m_keptLines.cend() && kept->offset == offset) {
        m_lineNumber = lineNumber;
        splitLine(m_kept.constData(), kept->start, kept->start + kept->length);
        return true;
    }
    qsizetype start = 0, end = 0;
    if (!lineInPiece(offset, &start, &end))
        return false;
    m_lineNumber = lineNumber;
    splitLine(m_buf.constData(), start, end);
    return true;
}

bool DelimitedReader::keepLines(std::vector<qint64> offsets)
{
    m_keptLines.clear();
    m_kept.clear();
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    if (offsets.empty())
        return true;
    if (m_dataEnd < 0 || !m_file.isOpen() || offsets.front() < 0 || offsets.back() >= m_dataEnd) {
        m_error = QStringLiteral("Cannot read %1 again").arg(m_path);
        return false;
    }
    // In file order every piece is read once, and only the pieces that hold a line asked for.
    m_keptLines.reserve(offsets.size());
    for (const qint64 offset : offsets) {
        qsizetype start = 0, end = 0;
        if (!lineInPiece(offset, &start, &end)) {
            m_keptLines.clear();
            m_kept.clear();
            return false;
        }
        m_keptLines.push_back({offset, m_kept.size(), end - start});
        m_kept.append(m_buf.constData() + start, end - start);
    }
    return true;
}

// Where a line's text starts after a hole of NUL bytes (and blanks among them) that opens it;
// `start` when it opens with none, `end` when the line holds nothing else.
qsizetype DelimitedReader::afterNulHole(const char *base, qsizetype start, qsizetype end) const
{
    if (!m_nulHoles)
        return start;
    bool nul = false;
    qsizetype at = start;
    for (; at < end && (base[at] == '\0' || isBlank(base[at])); ++at)
        nul = nul || base[at] == '\0';
    return nul ? at : start;
}

void DelimitedReader::splitLine(const char *base, qsizetype lineStart, qsizetype lineEnd)
{
    lineStart = afterNulHole(base, lineStart, lineEnd);
    m_lineBase = base;
    m_lineStart = lineStart;
    m_lineEnd = lineEnd;
    const char *p = base;
    const qsizetype n = lineEnd;
    const char delim = m_section.delimiter.toLatin1();
    const int maxFields = int(m_fields.size());
    m_scratch.clear();
    m_fieldCount = 0;

    qsizetype i = lineStart;
    while (m_fieldCount < maxFields) {
        Span span;
        while (i < n && isBlank(p[i]) && p[i] != delim)
            ++i;
        if (i < n && p[i] == '"') {
            // Quoted: up to the closing quote, "" standing for one quote.
            const qsizetype contentStart = i + 1;
            qsizetype j = contentStart;
            bool doubled = false;
            while (j < n) {
                if (p[j] == '"') {
                    if (j + 1 < n && p[j + 1] == '"') {
                        doubled = true;
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const qsizetype contentEnd = j;
            i = j < n ? j + 1 : n; // past the closing quote
            // Text between the closing quote and the delimiter stays part of the field.
            const qsizetype restStart = i;
            while (i < n && p[i] != delim)
                ++i;
            qsizetype restEnd = i;
            while (restEnd > restStart && isBlank(p[restEnd - 1]))
                --restEnd;
            if (!doubled && restEnd == restStart) {
                span = {contentStart, contentEnd - contentStart, false};
            } else {
                const qsizetype from = m_scratch.size();
                for (qsizetype k = contentStart; k < contentEnd; ++k) {
                    m_scratch.append(p[k]);
                    if (p[k] == '"')
                        ++k; // the second of a doubled quote
                }
                m_scratch.append(p + restStart, restEnd - restStart);
                span = {from, m_scratch.size() - from, true};
            }
        } else {
            const qsizetype fieldStart = i;
            const void *d = std::memchr(p + i, delim, size_t(n - i));
            i = d ? static_cast<const char *>(d) - p : n;
            qsizetype fieldEnd = i;
            while (fieldEnd > fieldStart && isBlank(p[fieldEnd - 1]))
                --fieldEnd;
            span = {fieldStart, fieldEnd - fieldStart, false};
        }
        m_fields[m_fieldCount++] = span;
        if (i >= n)
            break;
        ++i; // the delimiter
    }
}

QLatin1StringView DelimitedReader::field(int number) const
{
    if (number < 1 || number > m_fieldCount)
        return {};
    const Span &s = m_fields[number - 1];
    if (s.length == 0)
        return {};
    const char *base = s.scratch ? m_scratch.constData() : m_lineBase;
    return QLatin1StringView(base + s.start, s.length);
}

QString DelimitedReader::value(QStringView columnName) const
{
    return QString(field(fieldNumber(columnName)));
}

QStringList DelimitedReader::row() const
{
    QStringList out;
    out.reserve(columnCount());
    for (int i = 1; i <= columnCount(); ++i)
        out << value(i);
    return out;
}

int DelimitedReader::fieldNumber(QStringView columnName)
{
    static const QString prefix = QStringLiteral("FieldName");
    if (!columnName.startsWith(prefix, Qt::CaseInsensitive))
        return 0;
    const QStringView digits = columnName.mid(prefix.size());
    if (digits.isEmpty())
        return 0;
    for (QChar c : digits)
        if (!c.isDigit())
            return 0;
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok ? n : 0;
}

bool readDelimitedFile(const QString &path, const SchemaSection &section, QList<QStringList> *rows, QString *error)
{
    rows->clear();
    DelimitedReader reader(section);
    if (!reader.open(path, error))
        return false;
    while (reader.next())
        rows->append(reader.row());
    if (!reader.error().isEmpty()) {
        if (error)
            *error = reader.error();
        return false;
    }
    return true;
}

} // namespace kav
