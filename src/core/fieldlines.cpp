/*
 * Wraps the file in a BoundedLineReader capped at kMaxLine once open() succeeds, then each next()
 * resets the per-line state, reads one line, splits it into views over m_line at the delimiter and
 * sorts it as blank, header, cut or whole. The first line that is not blank fixes m_headerFields,
 * and later lines are judged against it. A read error sets m_failed, which ends every later next()
 * and makes error() non-empty. Field views point into m_line, so they hold only until the next
 * call.
 */
#include "core/fieldlines.h"

#include "core/textfile.h"

#include <QFile>

namespace kav {

namespace {

// No line of a reference file or a bhavcopy comes near this; a longer one is passed over unread.
constexpr qint64 kMaxLine = 1 << 20;

// Spaces, tabs and NUL bytes count as blank; an empty line is blank too, since the loop never
// runs.
bool isBlankLine(QByteArrayView line)
{
    for (const char c : line)
        if (c != ' ' && c != '\t' && c != '\0')
            return false;
    return true;
}

} // namespace

FieldLines::FieldLines(const QString &path, char delimiter)
    : m_file(std::make_unique<QFile>(path)), m_delimiter(delimiter)
{
}

FieldLines::~FieldLines() = default;

bool FieldLines::open(QString *error)
{
    // The reader exists only after a successful open; without it next() returns false at once.
    if (m_file->open(QIODevice::ReadOnly)) {
        m_reader = std::make_unique<BoundedLineReader>(*m_file, kMaxLine);
        return true;
    }
    if (error)
        *error = QStringLiteral("Cannot read %1: %2").arg(m_file->fileName(), m_file->errorString());
    return false;
}

bool FieldLines::next()
{
    // Reset before any early return, so after the end or an error the accessors show an empty,
    // uncut line.
    m_fields.clear();
    m_isHeader = false;
    m_blank = false;
    m_cut = Cut::None;
    if (!m_reader || m_failed)
        return false;
    const BoundedLineReader::Step step = m_reader->next(&m_line);
    if (step == BoundedLineReader::Step::End)
        return false;
    if (step == BoundedLineReader::Step::Error) {
        m_failed = true;
        return false;
    }
    m_lineNumber = m_reader->lineNumber();
    // A too-long line keeps no fields and is never the header, so the header count comes from the
    // first line that was read whole.
    if (step == BoundedLineReader::Step::TooLong) {
        m_cut = Cut::TooLong;
        return true;
    }
    // n delimiters give n+1 fields: "a,b," gives "a", "b" and "", and an empty line gives one
    // empty field.
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = m_line.indexOf(m_delimiter, start);
        if (at < 0) {
            m_fields.emplace_back(m_line.constData() + start, m_line.size() - start);
            break;
        }
        m_fields.emplace_back(m_line.constData() + start, at - start);
        start = at + 1;
    }
    m_blank = isBlankLine(m_line);
    if (m_blank)
        return true;
    // With a 16-field header, a later 8-field line is FewerFields; a line with more fields than
    // the header is not cut.
    if (m_headerFields < 0) {
        m_headerFields = fieldCount();
        m_isHeader = true;
    } else if (fieldCount() < m_headerFields) {
        m_cut = Cut::FewerFields;
    }
    // Fewer fields wins over a missing line end, so only one reason is reported.
    if (m_cut == Cut::None && !m_reader->lineEnded())
        m_cut = Cut::NoLineEnd;
    return true;
}

QString FieldLines::error() const
{
    return m_failed ? QStringLiteral("Cannot read %1: %2").arg(m_file->fileName(), m_file->errorString()) : QString();
}

QString FieldLines::cutText() const
{
    const QString line = QStringLiteral("line %1: ").arg(m_lineNumber);
    switch (m_cut) {
    case Cut::None:
        return {};
    case Cut::FewerFields:
        return line + QStringLiteral("%1 fields where the header has %2").arg(fieldCount()).arg(m_headerFields);
    case Cut::NoLineEnd:
        return line + QStringLiteral("no line end, the file ends inside it");
    case Cut::TooLong:
        return line + QStringLiteral("longer than %1 bytes").arg(kMaxLine);
    }
    return {};
}

QString FieldLines::field(qsizetype i) const
{
    return i >= 0 && i < fieldCount() ? QString::fromLatin1(m_fields[size_t(i)]) : QString();
}

} // namespace kav
