#include "core/excelexport.h"

#include "core/userinterface.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kav {

namespace {

// The status note of the rows written is refreshed at most this often.
constexpr qint64 kStatusEveryMs = 100;
// The widest column a workbook takes, in character widths.
constexpr double kMaxColumnWidth = 255.0;

struct Failure {
    int number = 0;
    QString description;
};

// Rows at CR LF, the empty piece after the last one dropped.
QStringList splitRows(const QString &text)
{
    QStringList rows = text.split(QStringLiteral("\r\n"));
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

QStringList splitCells(const QString &row)
{
    QStringList cells = row.split(u'\t');
    if (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    return cells;
}

class Workbook {
public:
    explicit Workbook(const QString &path) : m_book(workbook_new(QFile::encodeName(path).constData())) {}
    ~Workbook()
    {
        // A workbook never closed is freed without writing the file.
        if (m_book)
            lxw_workbook_free(m_book);
    }
    lxw_workbook *get() const { return m_book; }
    lxw_error close()
    {
        lxw_error err = workbook_close(m_book);
        m_book = nullptr;
        return err;
    }

private:
    lxw_workbook *m_book;
};

Failure failureOf(lxw_error err)
{
    return {int(err), QString::fromUtf8(lxw_strerror(err))};
}

// Fills the sheet; the first error ends it.
lxw_error fillSheet(UserInterface &ui, lxw_workbook *book, const QStringList &rows, const QString &title1,
                    const QString &title2, bool lastRowBold)
{
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    if (!sheet)
        return LXW_ERROR_MEMORY_MALLOC_FAILED;
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *title = workbook_add_format(book);
    format_set_bold(title);
    format_set_align(title, LXW_ALIGN_CENTER);

    const int colCount = rows.isEmpty() ? 0 : int(splitCells(rows.first()).size());
    const int lastCol = std::max(colCount, 1) - 1;
    const int boldRow = lastRowBold ? int(rows.size()) + 2 : 4; // zero-based sheet rows

    auto writeTitle = [&](int row, const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        // One column needs no merge (and a one-cell merge is refused).
        if (lastCol == 0)
            return worksheet_write_string(sheet, row, 0, utf8.constData(), title);
        return worksheet_merge_range(sheet, row, 0, row, lxw_col_t(lastCol), utf8.constData(), title);
    };
    if (lxw_error err = writeTitle(0, title1))
        return err;
    if (lxw_error err = writeTitle(1, title2))
        return err;

    std::vector<int> widths(size_t(colCount), 0);
    QElapsedTimer sinceStatus;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(u'\t');
        if (i == 0 || i == rows.size() - 1 || !sinceStatus.isValid() || sinceStatus.elapsed() >= kStatusEveryMs) {
            ui.setStatus(1, cells.value(0));
            // The window paints the text, the user's input waits for the workbook.
            ui.processEventsHoldingInput();
            sinceStatus.start();
        }
        const int sheetRow = i + 3;
        lxw_format *format = sheetRow == 3 || sheetRow == boldRow ? bold : nullptr;
        for (int j = 0; j < colCount; ++j) {
            // Written as text, never as a formula, whatever the cell holds.
            const QString cell = cells.value(j) + u' ';
            if (lxw_error err = worksheet_write_string(sheet, lxw_row_t(sheetRow), lxw_col_t(j),
                                                       cell.toUtf8().constData(), format))
                return err;
            widths[size_t(j)] = std::max(widths[size_t(j)], int(cell.size()));
        }
    }
    // The library cannot fit columns to their contents: a character width per character, and a
    // little room for the bold header.
    for (int j = 0; j < colCount; ++j) {
        const double width = std::min(kMaxColumnWidth, widths[size_t(j)] * 1.1 + 1.0);
        if (lxw_error err = worksheet_set_column(sheet, lxw_col_t(j), lxw_col_t(j), width, nullptr))
            return err;
    }
    return LXW_NO_ERROR;
}

} // namespace

bool ExportTextToExcel(UserInterface &ui, DocumentOpener *opener, const QString &file, const QString &text,
                       const QString &title1, const QString &title2, bool lastRowBold, bool keepOpen)
{
    const QFileInfo target(file);
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!temp.open()) {
        ui.message(QStringLiteral("Unable to create workbook: ") + temp.errorString());
        return false;
    }
    temp.close();

    Failure failure;
    {
        Workbook book(temp.fileName());
        if (!book.get()) {
            ui.message(QStringLiteral("Unable to create workbook: ") + QString::fromUtf8(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED)));
            return false;
        }
        if (lxw_error err = fillSheet(ui, book.get(), splitRows(text), title1, title2, lastRowBold))
            failure = failureOf(err);
        else if (lxw_error closeErr = book.close())
            failure = failureOf(closeErr);
    }
    if (failure.number == 0) {
        // The workbook is the user's document: readable as any file they save, not owner-only.
        temp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(file).constData()) != 0)
            failure = {errno, QString::fromLocal8Bit(std::strerror(errno))};
        else
            temp.setAutoRemove(false);
    }
    if (failure.number != 0) {
        ui.message(QString::number(failure.number) + QStringLiteral("\r\n") + failure.description);
        return false;
    }

    if (keepOpen && !(opener && opener->openDocument(file)))
        ui.setStatus(1, QStringLiteral("Saved ") + QDir::toNativeSeparators(file));
    return true;
}

} // namespace kav
