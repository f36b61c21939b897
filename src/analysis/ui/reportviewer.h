#pragma once

#include "analysis/reports.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QPrinter;
class QPrintPreviewWidget;
class QTextDocument;

namespace kav {

class AppContext;

// What every printed page carries above the report body.
struct ReportPageHeader {
    QString title;
    QString userName;
    QDateTime printedAt;
    QString caption; // the viewer's caption, under the title
};

// The report body laid out for printing: the HTML once, printed onto any printer's pages with the
// title, user name and print time on top, "Page n of m" at the foot, and table header rows
// repeated on every page. A body in parts (split at kReportPageBreak) starts each part on a new
// page; each part is laid out on its own, so a long report costs in proportion to its length.
class ReportDocument {
public:
    ReportDocument(const QString &html, ReportPageHeader header, bool landscape);
    // The body a report build holds: its HTML, or the Sheet Report's pages drawn straight on.
    ReportDocument(const ReportBuild &built, ReportPageHeader header, bool landscape);
    ~ReportDocument();

    bool landscape() const { return m_landscape; }
    const ReportPageHeader &header() const { return m_header; }
    // Paints the pages onto `printer`; the number of pages.
    int print(QPrinter &printer) const;
    // Writes the report as a PDF; false (with the reason) when the file could not be written. An
    // existing file is replaced only once the new one is complete.
    bool savePdf(const QString &file, QString *error) const;

private:
    std::vector<std::unique_ptr<QTextDocument>> m_parts;
    std::vector<ReportSheetPage> m_sheetPages;
    ReportPageHeader m_header;
    bool m_landscape;
};

// A report's viewer: the print preview with "Print…" and "Export PDF…". Modeless, maximised.
class ReportViewer : public QWidget {
    Q_OBJECT
public:
    ReportViewer(AppContext &ctx, const QString &caption, const QString &objectName,
                 std::unique_ptr<ReportDocument> report, QWidget *parent = nullptr);
    ~ReportViewer() override;

    const ReportDocument &report() const { return *m_report; }
    void cmdPrint_Click();
    void cmdExportPdf_Click();

private:
    AppContext &m_ctx;
    std::unique_ptr<ReportDocument> m_report;
    std::unique_ptr<QPrinter> m_printer;
    QPrintPreviewWidget *m_preview = nullptr;
};

} // namespace kav
