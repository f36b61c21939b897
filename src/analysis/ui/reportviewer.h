#pragma once

#include "analysis/reports.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QPrinter;

namespace kav {

class AppContext;
class ReportLayout;
class ReportPagesView;

// What every printed page carries above the report body.
struct ReportPageHeader {
    QString title;
    QString userName;
    QDateTime printedAt;
    QString caption; // the viewer's caption, under the title
};

// A report body ready for any printer's pages: the title, user name and print time on top,
// "Page n of m" at the foot, table header rows repeated on every page a table runs over. The
// pages are counted in one pass over the rows and each page is painted only when it is asked
// for, so a long report shows its first page at once and holds no page it does not show.
class ReportDocument {
public:
    ReportDocument(const ReportBuild &built, ReportPageHeader header, bool landscape);
    ReportDocument(std::vector<ReportBlock> body, ReportPageHeader header, bool landscape);
    ~ReportDocument();

    bool landscape() const { return m_landscape; }
    const ReportPageHeader &header() const { return m_header; }
    // The pages laid out for the printer's paper (its size, margins and resolution).
    std::unique_ptr<ReportLayout> layout(const QPrinter &printer) const;
    // Paints the pages onto `printer`; the number of pages.
    int print(QPrinter &printer) const;
    // Writes the report as a PDF; false (with the reason) when the file could not be written. An
    // existing file is replaced only once the new one is complete.
    bool savePdf(const QString &file, QString *error) const;

private:
    std::vector<ReportBlock> m_body;
    ReportPageHeader m_header;
    bool m_landscape;
};

// A report's viewer: its pages one below the other, painted as they come into view, with
// "Print…" and "Export PDF…". Modeless, maximised.
class ReportViewer : public QWidget {
    Q_OBJECT
public:
    ReportViewer(AppContext &ctx, const QString &caption, const QString &objectName,
                 std::unique_ptr<ReportDocument> report, QWidget *parent = nullptr);
    ~ReportViewer() override;

    const ReportDocument &report() const { return *m_report; }
    int pageCount() const;
    void cmdPrint_Click();
    void cmdExportPdf_Click();

private:
    AppContext &m_ctx;
    std::unique_ptr<ReportDocument> m_report;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<ReportLayout> m_layout;
    ReportPagesView *m_preview = nullptr;
};

} // namespace kav
