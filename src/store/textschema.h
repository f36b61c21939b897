#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kav {

// The layout of one delimited text file, as a `Schema.ini` section describes it: its name, whether
// the first line is a header, the delimiter and how many columns ("FieldName1" ... "FieldName<n>",
// all text) the readers address. The same value drives our own reader and the file we write.
struct SchemaSection {
    enum class Kind {
        Csv,        // comma-separated, header as the caller says
        Pipe,       // "|"-separated, no header
        PipeHeader, // "|"-separated, header line, 80 columns
    };

    Kind kind = Kind::Csv;
    QString fileName; // the data file's name, without folder
    bool header = false;
    QChar delimiter = u',';
    int columnCount = 30;

    // The section exactly as it is written to `Schema.ini`: every line ended by CR LF, then one
    // more CR LF.
    QByteArray iniText() const;
};

// The 32 shared lines of a comma-separated section after the header line ("Format", "CharacterSet"
// and 30 column lines), each ended by CR LF. Built on first use and never changed afterwards.
const QString &strSchemaColumns();
void BuildSchemaColumns();

// "Col<n>=FieldName<n> Char" lines for 1..count, each ended by CR LF.
QString schemaColumnLines(int count);

// Folder (with its trailing "/") and file name of a path; the folder is empty for a bare name.
QString schemaFolderOf(const QString &filePath);
QString schemaFileNameOf(const QString &filePath);
// `Schema.ini` beside the data file.
QString schemaIniPathFor(const QString &filePath);

// A name that holds "]", CR or LF would end the section line early and let the rest of the name
// become entries of its own: such names are refused (nullopt, with the reason in `error`).
std::optional<SchemaSection> SchemaSectionCSV(const QString &filePath, bool header, QString *error = nullptr);
std::optional<SchemaSection> SchemaSectionPipe(const QString &filePath, QString *error = nullptr);
std::optional<SchemaSection> SchemaSectionPipeHeader(const QString &filePath, QString *error = nullptr);

// The writers and deleters of `Schema.ini` beside a data file. Each returns false with the reason
// (a refused name, a folder that cannot be written); the caller decides what that means for its
// read, which needs only the section in memory.
bool WriteSchemaIniCSV(const QString &filePath, bool header, QString *error = nullptr);
// Leaves an existing `Schema.ini` as it is (and returns true).
bool WriteSchemaIniPipe(const QString &filePath, QString *error = nullptr);
bool WriteSchemaIniPipeHeader(const QString &filePath, QString *error = nullptr);
// A missing file is no error.
bool DeleteSchemaIni(const QString &filePath, QString *error = nullptr);

// Deletes the `Schema.ini` beside a data file when the read it was written for ends, however it
// ends (an error, an exception, an early return).
class SchemaIniRemoval {
public:
    explicit SchemaIniRemoval(QString filePath) : m_filePath(std::move(filePath)) {}
    ~SchemaIniRemoval() { DeleteSchemaIni(m_filePath); }
    SchemaIniRemoval(const SchemaIniRemoval &) = delete;
    SchemaIniRemoval &operator=(const SchemaIniRemoval &) = delete;

private:
    QString m_filePath;
};

// Deletes `Schema.ini` in each trade-file folder. A doubled "/" after the first two characters
// counts as one; a leading "//" stays. Returns false when any present file could not be deleted
// (the others are still deleted).
bool DeleteSchemaIniAllPaths(const QStringList &folders, QString *error = nullptr);
// The `Schema.ini` path that DeleteSchemaIniAllPaths uses for one folder.
QString schemaIniPathInFolder(const QString &folder);

} // namespace kav
