/*
 * Builds, writes and deletes Schema.ini sections that describe delimited text files. A caller gets
 * a checked SchemaSection from one of the SchemaSection factories, which all go through
 * makeSection, and iniText renders it. The WriteSchemaIni functions combine both steps and write
 * the text beside the data file, taking folder and name from the last "/". Errors travel as text
 * through fail, and a refused name stops before anything is written.
 */
#include "store/textschema.h"

#include "core/textfile.h"
#include "core/failure.h"

#include <QFile>
#include <QFileInfo>

namespace kav {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kSchemaIni = QStringLiteral("Schema.ini");


// Refuses names that would break the section line, then sets delimiter, header and column count
// for the kind. Pipe never has a header and PipeHeader always has one, whatever header says.
std::optional<SchemaSection> makeSection(SchemaSection::Kind kind, const QString &filePath, bool header,
                                         QString *error)
{
    const QString name = schemaFileNameOf(filePath);
    if (name.contains(u']') || name.contains(u'\r') || name.contains(u'\n')) {
        QString shown = name;
        // CR and LF are shown as visible markers, so the message stays on one line.
        shown.replace(u'\r', QStringLiteral("<CR>")).replace(u'\n', QStringLiteral("<LF>"));
        fail(error, QStringLiteral("The file name \"%1\" cannot be described in Schema.ini: "
                                   "a name must not hold \"]\", a carriage return or a line feed.")
                        .arg(shown));
        return std::nullopt;
    }
    SchemaSection s;
    s.kind = kind;
    s.fileName = name;
    switch (kind) {
    case SchemaSection::Kind::Csv:
        s.header = header;
        s.delimiter = u',';
        s.columnCount = 30;
        break;
    case SchemaSection::Kind::Pipe:
        s.header = false;
        s.delimiter = u'|';
        s.columnCount = 30;
        break;
    case SchemaSection::Kind::PipeHeader:
        s.header = true;
        s.delimiter = u'|';
        s.columnCount = 80;
        break;
    }
    return s;
}

// A nullopt section means makeSection refused the name and already set error.
bool writeSection(const std::optional<SchemaSection> &section, const QString &filePath, QString *error)
{
    if (!section)
        return false;
    const QString target = schemaIniPathFor(filePath);
    QString why;
    if (!writeFileAtomically(target, section->iniText(), &why))
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(target, why));
    return true;
}

bool removeIfPresent(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.exists())
        return true;
    if (!f.remove())
        return fail(error, QStringLiteral("Cannot delete %1: %2").arg(path, f.errorString()));
    return true;
}

} // namespace

// Each line is about 24 characters, hence the reservation. Count 2 gives "Col1=FieldName1 Char"
// and "Col2=FieldName2 Char", each ended by CR LF; a count of 0 or less gives empty text.
QString schemaColumnLines(int count)
{
    QString out;
    out.reserve(count * 24);
    for (int i = 1; i <= count; ++i)
        out += QStringLiteral("Col%1=FieldName%1 Char").arg(i) + kCrLf;
    return out;
}

const QString &strSchemaColumns()
{
    // The function-local static is built once, on the first call, so every Csv section shares
    // these 30 column lines whatever its columnCount.
    static const QString columns = QStringLiteral("Format = CSVDelimited") + kCrLf
        + QStringLiteral("CharacterSet = ANSI") + kCrLf + schemaColumnLines(30);
    return columns;
}

// Calling this only forces that one-time build ahead of first use.
void BuildSchemaColumns()
{
    (void)strSchemaColumns();
}

QByteArray SchemaSection::iniText() const
{
    // A file "a.csv" opens the section with "[a.csv]". The final CR LF leaves a blank line after
    // the section.
    QString text = u'[' + fileName + u']' + kCrLf;
    switch (kind) {
    case Kind::Csv:
        text += (header ? QStringLiteral("ColNameHeader = True") : QStringLiteral("ColNameHeader = False")) + kCrLf;
        text += strSchemaColumns();
        break;
    case Kind::Pipe:
        text += QStringLiteral("ColNameHeader = False") + kCrLf;
        text += QStringLiteral("Format = Delimited(|)") + kCrLf;
        text += QStringLiteral("CharacterSet = ANSI") + kCrLf;
        text += schemaColumnLines(columnCount);
        break;
    case Kind::PipeHeader:
        text += QStringLiteral("ColNameHeader = TRUE") + kCrLf;
        text += QStringLiteral("Format = Delimited(|)") + kCrLf;
        text += QStringLiteral("CharacterSet = ANSI") + kCrLf;
        text += schemaColumnLines(columnCount);
        break;
    }
    text += kCrLf;
    return toLatin1Bytes(text);
}

QString schemaFolderOf(const QString &filePath)
{
    // Only "/" counts as a separator. "C:/data/a.csv" gives "C:/data/", while "a.csv" gives an
    // empty folder, so its Schema.ini path is the bare relative name.
    const qsizetype slash = filePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : filePath.left(slash + 1);
}

QString schemaFileNameOf(const QString &filePath)
{
    const qsizetype slash = filePath.lastIndexOf(u'/');
    return slash < 0 ? filePath : filePath.mid(slash + 1);
}

QString schemaIniPathFor(const QString &filePath)
{
    return schemaFolderOf(filePath) + kSchemaIni;
}

std::optional<SchemaSection> SchemaSectionCSV(const QString &filePath, bool header, QString *error)
{
    return makeSection(SchemaSection::Kind::Csv, filePath, header, error);
}

std::optional<SchemaSection> SchemaSectionPipe(const QString &filePath, QString *error)
{
    return makeSection(SchemaSection::Kind::Pipe, filePath, false, error);
}

std::optional<SchemaSection> SchemaSectionPipeHeader(const QString &filePath, QString *error)
{
    return makeSection(SchemaSection::Kind::PipeHeader, filePath, true, error);
}

bool WriteSchemaIniCSV(const QString &filePath, bool header, QString *error)
{
    return writeSection(SchemaSectionCSV(filePath, header, error), filePath, error);
}

bool WriteSchemaIniPipe(const QString &filePath, QString *error)
{
    // The name is checked even when a Schema.ini already exists, so a refused name still returns
    // false.
    const auto section = SchemaSectionPipe(filePath, error);
    if (!section)
        return false;
    // Whatever layout is already there stays, byte for byte.
    if (QFileInfo::exists(schemaIniPathFor(filePath)))
        return true;
    return writeSection(section, filePath, error);
}

bool WriteSchemaIniPipeHeader(const QString &filePath, QString *error)
{
    return writeSection(SchemaSectionPipeHeader(filePath, error), filePath, error);
}

bool DeleteSchemaIni(const QString &filePath, QString *error)
{
    return removeIfPresent(schemaIniPathFor(filePath), error);
}

QString schemaIniPathInFolder(const QString &folder)
{
    // For example, "//srv/share/" joins to "//srv/share//Schema.ini"; keeping the first two
    // characters and collapsing the rest gives "//srv/share/Schema.ini".
    const QString joined = folder + u'/' + kSchemaIni;
    // Only the part after a network path's leading "//" is tidied.
    return joined.left(2) + joined.mid(2).replace(QStringLiteral("//"), QStringLiteral("/"));
}

bool DeleteSchemaIniAllPaths(const QStringList &folders, QString *error)
{
    // A failure does not stop the loop: every folder is tried, and the reasons are joined one per
    // line.
    bool ok = true;
    QStringList problems;
    for (const QString &folder : folders) {
        if (folder.isEmpty()) // an entry without a folder names no trade folder
            continue;
        QString why;
        if (!removeIfPresent(schemaIniPathInFolder(folder), &why)) {
            ok = false;
            problems << why;
        }
    }
    if (!ok && error)
        *error = problems.join(u'\n');
    return ok;
}

} // namespace kav
