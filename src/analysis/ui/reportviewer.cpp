/*
 * Lays out, previews, prints and exports as PDF a report built from headings, text lines,
 * parameter blocks, tables and page breaks. ReportDocument owns the blocks and the page header;
 * layout() builds a ReportLayout for one printer, which frames each page with title, user,
 * caption, print time and page number and leaves the body to BodyLayout. BodyLayout measures the
 * columns of every table once, scales the whole body down when the widest table is wider than the
 * page, and paginates in one pass into per-page slices. ReportPagesView paints those same pages at
 * a zoom inside the viewer. print() and savePdf() draw a fresh layout onto a real printer, and
 * ReportViewer ties its buttons to them.
 */
#include "analysis/ui/reportviewer.h"

#include "core/context.h"
#include "analysis/reports.h"
#include "core/datetimeformat.h"

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kav {

namespace {

const QString kFont = QStringLiteral("DejaVu Sans");

// The preview, the print and the PDF all use A4 with 12 mm margins, so the preview's page breaks
// match the output when the orientation is left unchanged.
void setUpPrinter(QPrinter &printer, bool landscape)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
}

// The PDF writer compresses every page through two buffers of about 10 MB. Left to itself the C
// library hands them back to the system after each page and faults them in again for the next,
// which costs more than drawing the page: keep them in the heap while a report prints, and give
// the memory back once it is done.
class KeepHeapWhilePrinting {
public:
    // Tuned once per process through the static initialiser: blocks up to 32 MB come from the heap
    // instead of separate mappings, and free memory is trimmed only above 64 MB. The settings stay
    // in force after this object goes.
    KeepHeapWhilePrinting()
    {
#ifdef __GLIBC__
        static const bool tuned = [] {
            mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
            mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
            return true;
        }();
        Q_UNUSED(tuned);
#endif
    }
    ~KeepHeapWhilePrinting()
    {
#ifdef __GLIBC__
        // Hands the free heap memory back to the system at the end of each print.
        malloc_trim(0);
#endif
    }
};

// Widths of short texts without shaping each one: the advances of the ASCII characters once.
class TextWidths {
public:
    TextWidths(const QFont &font, const QPaintDevice *device) : m_metrics(font, device)
    {
        for (int c = 0; c < 128; ++c)
            m_ascii[size_t(c)] = m_metrics.horizontalAdvance(QChar(c));
    }
    // Adds the ASCII advances, ignoring kerning. For "12.5" the width is the advance of '1' plus
    // those of '2', '.' and '5'. The first non-ASCII character switches to measuring the whole
    // string.
    qreal width(const QString &text) const
    {
        qreal w = 0;
        for (QChar c : text) {
            if (c.unicode() >= 128)
                return m_metrics.horizontalAdvance(text);
            w += m_ascii[c.unicode()];
        }
        return w;
    }
    const QFontMetricsF &metrics() const { return m_metrics; }

private:
    QFontMetricsF m_metrics;
    std::array<qreal, 128> m_ascii{};
};

// Rows of plain ASCII cells as one glyph run each: the glyphs and advances of the ASCII characters
// looked up once, so no cell is shaped on its own. A cell with any other character is left to
// the painter.
class GlyphRows {
public:
    GlyphRows(const QFont &font, const QPaintDevice *device) : m_raw(QRawFont::fromFont(font)), m_metrics(font, device)
    {
        // Converts points to device pixels: an 8 pt font at 96 dpi gives 8 × 96 / 72 ≈ 10.67 px.
        m_raw.setPixelSize(font.pointSizeF() * device->logicalDpiY() / 72.0);
        // Only printable ASCII is looked up. Glyph index 0 means the font lacks the character, so
        // that entry stays 0 and marks it as missing.
        for (int c = 32; c < 127; ++c) {
            const QList<quint32> g = m_raw.glyphIndexesForString(QString(QChar(c)));
            if (g.size() != 1 || g[0] == 0)
                continue;
            m_glyph[size_t(c)] = g[0];
            m_advance[size_t(c)] = m_raw.advancesForGlyphIndexes(g).value(0).x();
        }
    }
    // Control characters and missing glyphs fall back to measuring the whole string, as non-ASCII
    // text does.
    qreal width(const QString &text) const
    {
        qreal w = 0;
        for (QChar c : text) {
            if (c.unicode() >= 128 || m_glyph[c.unicode()] == 0)
                return m_metrics.horizontalAdvance(text);
            w += m_advance[c.unicode()];
        }
        return w;
    }
    // Adds `text` at (x, baseline); false when it holds a character without a looked-up glyph.
    bool add(const QString &text, qreal x, qreal baseline)
    {
        // Every character is checked before any glyph is added, so a text is either added whole or
        // left to the painter.
        for (QChar c : text)
            if (c.unicode() >= 128 || m_glyph[c.unicode()] == 0)
                return false;
        for (QChar c : text) {
            m_indexes.push_back(m_glyph[c.unicode()]);
            m_positions.push_back(QPointF(x, baseline));
            x += m_advance[c.unicode()];
        }
        return true;
    }
    // The positions are absolute, so the whole page's gathered text is drawn as one run under the
    // painter's current transform, and the buffers are emptied for the next page.
    void flush(QPainter &p)
    {
        if (m_indexes.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(m_raw);
        run.setGlyphIndexes(m_indexes);
        run.setPositions(m_positions);
        p.drawGlyphRun(QPointF(0, 0), run);
        m_indexes.clear();
        m_positions.clear();
    }

private:
    QRawFont m_raw;
    QFontMetricsF m_metrics;
    std::array<quint32, 128> m_glyph{};
    std::array<qreal, 128> m_advance{};
    QList<quint32> m_indexes;
    QList<QPointF> m_positions;
};

// The report body laid out for one printer: fixed row heights, one set of column widths for every
// table of the same columns, spread over the page's width; a body whose widest table does not fit
// is drawn smaller as a whole, so that no figure is cut. Paging is one pass over the blocks; a page
// keeps only which rows of which blocks it shows.
class BodyLayout {
public:
    BodyLayout(const std::vector<ReportBlock> &body, bool landscape, const QPaintDevice *device, qreal width, qreal height)
        : m_body(body), m_font(kFont, landscape ? 7 : 8), m_bold(kFont, landscape ? 7 : 8, QFont::Bold),
          m_titleFont(kFont, 10, QFont::Bold), m_plain(m_font, device), m_strong(m_bold, device),
          m_plainGlyphs(m_font, device), m_boldGlyphs(m_bold, device)
    {
        // The unit is the device's size of one 96-dpi pixel. At 1200 dpi it is 12.5, so the
        // padding becomes 37.5 device pixels.
        const qreal px = device->logicalDpiY() / 96.0;
        m_pad = 3 * px;
        m_lineH = m_plain.metrics().height();
        m_rowH = std::ceil(m_lineH + 2 * m_pad + px);
        m_textH = std::ceil(m_lineH + 4 * px);
        m_headingH = std::ceil(QFontMetricsF(m_titleFont, device).height() * 1.8);
        const qreal widest = measureColumns();
        // Example: widest 1200 against a page width of 1000 gives a scale of 0.833. The layout
        // then works in a 1200-wide space and the painter shrinks it, and more rows fit because
        // the height is divided too.
        m_scale = widest > width ? width / widest : 1;
        m_width = width / m_scale;
        m_height = height / m_scale;
        // Column edges: natural widths 100 and 300 (sum 400) on an 800-wide page give edges 0, 200
        // and 800.
        for (auto &[k, columns] : m_columns) {
            Q_UNUSED(k);
            qreal sum = 0;
            for (qreal w : columns.natural)
                sum += w;
            // Spare room goes to the columns in proportion, as a full-width table would share it.
            columns.x = {0};
            for (qreal w : columns.natural)
                columns.x.push_back(columns.x.back() + (sum > 0 ? w * m_width / sum : 0));
        }
        // Paging needs the row heights and the scaled page height set above.
        paginate();
    }

    int pages() const { return int(m_pages.size()); }

    // Paints page `page` (from 0) of the body, its top left at the origin.
    void paint(QPainter &p, int page) const
    {
        p.save();
        p.scale(m_scale, m_scale);
        // Fills and fallback text are drawn at once, while glyph-run text waits for the flushes
        // below. Glyph-run text therefore lands on top of the row fills and rules of the whole
        // page.
        for (const Slice &s : m_pages[size_t(page)]) {
            const ReportBlock &b = m_body[size_t(s.block)];
            switch (b.kind) {
            case ReportBlock::Heading:
                p.setFont(m_titleFont);
                p.drawText(QRectF(0, s.y, m_width, m_headingH), Qt::AlignLeft | Qt::AlignVCenter, b.text);
                break;
            case ReportBlock::Text:
                text(p, m_plainGlyphs, m_font, b.text, 0, s.y + (m_textH - m_lineH) / 2 + m_plain.metrics().ascent());
                break;
            case ReportBlock::Params:
                paintParams(p, b, s.y);
                break;
            case ReportBlock::Table:
                paintTable(p, b.table, s);
                break;
            case ReportBlock::NewPage:
                break;
            }
        }
        // The flushes must come before restore so the gathered glyphs get the same scale as
        // everything else.
        m_plainGlyphs.flush(p);
        m_boldGlyphs.flush(p);
        p.restore();
    }

private:
    // Rows from..to of a table (its header row above them), or a whole block of another kind.
    struct Slice {
        // For a block that is not a table, from and to are both 0 and the slice stands for the
        // whole block.
        int block;
        int from, to;
        qreal y;
    };
    // The columns of every table with the same headers.
    struct Columns {
        std::vector<qreal> natural;
        int span = 1;    // the columns a total's label covers
        qreal label = 0; // the widest total label
        // The left edges of the columns plus the right edge of the last one: one more entry than
        // there are columns.
        std::vector<qreal> x;
    };

    // Tables whose header lists are identical share one Columns entry, and so one set of widths.
    static QString key(const ReportGrid &g) { return g.headers.join(u'\x1f'); }
    const Columns &columnsOf(const ReportGrid &g) const { return m_columns.at(key(g)); }

    // The natural widths of every table's columns; the widest table's width.
    qreal measureColumns()
    {
        for (const ReportBlock &b : m_body) {
            if (b.kind != ReportBlock::Table)
                continue;
            const ReportGrid &g = b.table;
            Columns &c = m_columns[key(g)];
            // The first table with a given key sets the header widths and the span. Later tables
            // with that key can only widen the columns.
            if (c.natural.empty()) {
                for (const QString &h : g.headers)
                    c.natural.push_back(m_strong.metrics().horizontalAdvance(h));
                c.span = std::clamp(g.totalSpan, 1, std::max(1, int(g.headers.size())));
            }
            for (const ReportRow &r : g.rows) {
                if (r.kind == ReportRow::Cells) {
                    // Cells beyond the number of headers are not measured.
                    for (qsizetype i = 0; i < r.cells.size() && size_t(i) < c.natural.size(); ++i)
                        c.natural[size_t(i)] = std::max(c.natural[size_t(i)], m_plain.width(r.cells[i]));
                } else if (r.kind != ReportRow::Group && !r.cells.isEmpty()) {
                    c.label = std::max(c.label, m_strong.width(r.cells[0]));
                    for (qsizetype i = 1; i < r.cells.size(); ++i) {
                        // Total cells after the label start at the column after the span. With
                        // totalSpan 2, cells[1] goes to column 2.
                        const size_t col = size_t(g.totalSpan + i - 1);
                        if (col < c.natural.size())
                            c.natural[col] = std::max(c.natural[col], m_strong.width(r.cells[i]));
                    }
                }
            }
        }
        qreal widest = 0;
        const qreal px = m_pad / 3;
        for (auto &[k, c] : m_columns) {
            Q_UNUSED(k);
            for (qreal &w : c.natural)
                w += 2 * m_pad + px;
            // A total's label takes what it lacks from the columns it spans, in equal parts.
            const size_t span = std::min(size_t(c.span), c.natural.size());
            qreal spanned = 0;
            for (size_t i = 0; i < span; ++i)
                spanned += c.natural[i];
            // Example: a label of 90 plus 7 of padding needs 97. Spanned columns of 40 and 30 lack
            // 27, so each of them grows by 13.5.
            const qreal lack = c.label + 2 * m_pad + px - spanned;
            for (size_t i = 0; lack > 0 && i < span; ++i)
                c.natural[i] += lack / qreal(span);
            qreal sum = 0;
            for (qreal w : c.natural)
                sum += w;
            widest = std::max(widest, sum);
        }
        return widest;
    }

    qreal heightOf(const ReportBlock &b) const
    {
        switch (b.kind) {
        case ReportBlock::Heading:
            return m_headingH;
        case ReportBlock::Text:
            return m_textH;
        case ReportBlock::Params:
            // Four label and value pairs per line, rounded up, so 5 labels take 2 lines, plus one
            // line of space below.
            return m_textH * qreal((b.labels.size() + 3) / 4) + m_lineH;
        case ReportBlock::Table:
        case ReportBlock::NewPage:
            break;
        }
        return 0;
    }

    // A heading, a line or the parameters, with what follows them up to the first rows of a table.
    qreal keptTogether(size_t i) const
    {
        qreal h = 0;
        for (; i < m_body.size(); ++i) {
            const ReportBlock &b = m_body[i];
            if (b.kind == ReportBlock::Table)
                return h + m_rowH * (b.table.rows.empty() ? 1 : 2);
            if (b.kind == ReportBlock::NewPage)
                break;
            h += heightOf(b);
        }
        return h;
    }

    void paginate()
    {
        m_pages.emplace_back();
        qreal y = 0;
        auto newPage = [&] {
            m_pages.emplace_back();
            y = 0;
        };
        for (size_t i = 0; i < m_body.size(); ++i) {
            const ReportBlock &b = m_body[i];
            if (b.kind == ReportBlock::NewPage) {
                // A break at the top of a page adds nothing, so two breaks in a row give only one
                // new page.
                if (y > 0)
                    newPage();
                continue;
            }
            if (b.kind != ReportBlock::Table) {
                // A block at the top of a page is placed there even when the group is taller than
                // a page, so paging always moves on.
                if (y > 0 && y + keptTogether(i) > m_height)
                    newPage();
                m_pages.back().push_back({int(i), 0, 0, y});
                y += heightOf(b);
                continue;
            }
            const int rows = int(b.table.rows.size());
            int from = 0;
            // The loop runs once even for a table with no rows, so its header row is still drawn.
            do {
                if (y > 0 && y + m_rowH * (rows > from ? 2 : 1) > m_height)
                    newPage();
                // The rows that fit below a repeated header row, at least one. A page height of
                // 1000 with y at 0 and rows of 20 gives (1000 − 0 − 20) / 20 = 49.
                const int fit = std::max(1, int((m_height - y - m_rowH) / m_rowH));
                const int to = std::min(rows, from + fit);
                m_pages.back().push_back({int(i), from, to, y});
                y += m_rowH * (1 + to - from);
                from = to;
                // A table that does not end here goes on at the top of the next page.
                if (from < rows)
                    newPage();
            } while (from < rows);
            // A gap of 0.8 of a line follows every table.
            y += m_lineH * 0.8;
        }
        // A body that ends in a page break leaves no empty page behind it.
        if (m_pages.size() > 1 && m_pages.back().empty())
            m_pages.pop_back();
    }

    void paintParams(QPainter &p, const ReportBlock &b, qreal top) const
    {
        // The parameters sit in four equal columns. Each label is left-aligned and its value is
        // right-aligned three paddings before the column's end. A label without a value is drawn
        // alone, and values beyond the labels are not drawn.
        const qreal quarter = m_width / 4;
        for (qsizetype i = 0; i < b.labels.size(); ++i) {
            const qreal x = quarter * qreal(i % 4);
            const qreal base = top + m_textH * qreal(i / 4) + (m_textH - m_lineH) / 2 + m_plain.metrics().ascent();
            text(p, m_boldGlyphs, m_bold, b.labels[i], x + m_pad, base);
            if (i < b.values.size())
                text(p, m_plainGlyphs, m_font, b.values[i], x + quarter - m_pad * 3 - m_plainGlyphs.width(b.values[i]),
                     base);
        }
    }

    void paintTable(QPainter &p, const ReportGrid &g, const Slice &s) const
    {
        const std::vector<qreal> &x = columnsOf(g).x;
        const int columns = int(x.size()) - 1;
        // The span is kept between one and the column count.
        const int span = std::clamp(g.totalSpan, 1, std::max(1, columns));
        const qreal textDy = (m_rowH - m_lineH) / 2 + m_plain.metrics().ascent();
        qreal y = s.y;
        QVector<QLineF> rules;
        // The vertical rules of one row: around every cell, around a group's title, around a
        // total's label and its cells.
        auto verticals = [&](qreal top, ReportRow::Kind kind) {
            for (int c = 0; c <= columns; ++c) {
                const bool inside = c > 0 && c < columns;
                // Group rows get only their outer edges. A total row skips the inner rules inside
                // its label's span, so with span 2 the edge at x[1] is skipped and the one at x[2]
                // is drawn.
                if (inside && (kind == ReportRow::Group || (kind != ReportRow::Cells && c < span)))
                    continue;
                rules << QLineF(x[size_t(c)], top, x[size_t(c)], top + m_rowH);
            }
        };
        // The header row, on every page the table runs over.
        p.fillRect(QRectF(0, y, m_width, m_rowH), QColor(0xdd, 0xe3, 0xea));
        for (int c = 0; c < columns && c < g.headers.size(); ++c) {
            const qreal mid = (x[size_t(c)] + x[size_t(c) + 1]) / 2;
            text(p, m_boldGlyphs, m_bold, g.headers[c], mid - m_boldGlyphs.width(g.headers[c]) / 2, y + textDy);
        }
        rules << QLineF(0, y, m_width, y);
        verticals(y, ReportRow::Cells);
        y += m_rowH;
        auto drawCell = [&](int c, const QString &t, GlyphRows &glyphs, const QFont &font, qreal top) {
            if (t.isEmpty())
                return;
            // Cells in a column marked right-aligned end one padding before the column's right
            // edge; all others start one padding after its left edge.
            const qreal left = g.right[size_t(c)] ? x[size_t(c) + 1] - m_pad - glyphs.width(t) : x[size_t(c)] + m_pad;
            text(p, glyphs, font, t, left, top + textDy);
        };
        for (int r = s.from; r < s.to; ++r, y += m_rowH) {
            const ReportRow &row = g.rows[size_t(r)];
            rules << QLineF(0, y, m_width, y);
            verticals(y, row.kind);
            if (row.kind == ReportRow::Cells) {
                for (int c = 0; c < columns && c < row.cells.size(); ++c)
                    drawCell(c, row.cells[c], m_plainGlyphs, m_font, y);
                continue;
            }
            // Total rows get a grey fill, darker for the grand total; group rows have no fill.
            if (row.kind != ReportRow::Group)
                p.fillRect(QRectF(0, y, m_width, m_rowH), row.kind == ReportRow::GrandTotal ? QColor(0xdd, 0xe3, 0xea)
                                                                                             : QColor(0xf2, 0xf2, 0xf2));
            if (!row.cells.isEmpty())
                text(p, m_boldGlyphs, m_bold, row.cells[0], m_pad, y + textDy);
            if (row.kind == ReportRow::Group)
                continue;
            // After the label, a total's cells fill the columns from the span onward: cells[1]
            // goes to column span.
            for (int c = span; c < columns && c - span + 1 < row.cells.size(); ++c)
                drawCell(c, row.cells[c - span + 1], m_boldGlyphs, m_bold, y);
        }
        rules << QLineF(0, y, m_width, y);
        p.save();
        // A pen width of 0 draws lines one device pixel wide at any scale or zoom. All rules are
        // drawn in one call.
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 0));
        p.drawLines(rules);
        p.restore();
    }

    // Text at (x, baseline): gathered into the page's glyph runs, or painted at once when it holds
    // a character the runs do not carry.
    static void text(QPainter &p, GlyphRows &glyphs, const QFont &font, const QString &t, qreal x, qreal baseline)
    {
        if (glyphs.add(t, x, baseline))
            return;
        // The fallback sets the font on each call because the painter's font can change between
        // texts.
        p.setFont(font);
        p.drawText(QPointF(x, baseline), t);
    }

    const std::vector<ReportBlock> &m_body;
    QFont m_font, m_bold, m_titleFont;
    TextWidths m_plain, m_strong;
    // Mutable so that the const paint can gather glyphs into the runs.
    mutable GlyphRows m_plainGlyphs, m_boldGlyphs;
    // The body is only referenced, so the blocks must outlive this layout.
    qreal m_pad = 3, m_lineH = 0, m_rowH = 0, m_textH = 0, m_headingH = 0;
    qreal m_scale = 1, m_width = 0, m_height = 0;
    std::map<QString, Columns> m_columns;
    std::vector<std::vector<Slice>> m_pages;
};

} // namespace

// The pages of a report on one printer's paper: the frame of every page (title, user, caption,
// print time, page number) around the body's share of it.
class ReportLayout {
public:
    ReportLayout(const std::vector<ReportBlock> &body, const ReportPageHeader &header, bool landscape,
                 const QPaintDevice *device, QSizeF printable)
        : m_header(header), m_titleFont(kFont, 11, QFont::Bold), m_small(kFont, 7), m_size(printable),
          m_titleH(QFontMetricsF(m_titleFont, device).height()), m_smallH(QFontMetricsF(m_small, device).height()),
          m_headerH(m_titleH + m_smallH * 2.2), m_footerH(m_smallH * 2),
          m_body(body, landscape, device, printable.width(), printable.height() - m_headerH - m_footerH)
    {
    }

    int pages() const { return m_body.pages(); }
    QSizeF size() const { return m_size; }

    // Paints page `page` (from 0), the printable area's top left at the origin.
    void paint(QPainter &p, int page) const
    {
        const qreal width = m_size.width();
        p.setPen(Qt::black);
        p.setFont(m_titleFont);
        p.drawText(QRectF(0, 0, width, m_titleH), Qt::AlignHCenter | Qt::AlignVCenter, m_header.title);
        p.setFont(m_small);
        // User, caption and print time share one line, aligned left, centre and right in the same
        // rectangle.
        const QRectF line(0, m_titleH + m_smallH * 0.3, width, m_smallH);
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("User : ") + m_header.userName);
        p.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter, m_header.caption);
        p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Printed : ") + generalDate(m_header.printedAt));
        const qreal rule = m_titleH + m_smallH * 1.6;
        p.drawLine(QPointF(0, rule), QPointF(width, rule));
        p.drawText(QRectF(0, m_size.height() - m_footerH + m_smallH * 0.5, width, m_smallH), Qt::AlignHCenter,
                   QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages()));
        p.save();
        // The body starts below the header.
        p.translate(0, m_headerH);
        m_body.paint(p, page);
        p.restore();
    }

private:
    const ReportPageHeader &m_header;
    QFont m_titleFont, m_small;
    QSizeF m_size;
    qreal m_titleH, m_smallH, m_headerH, m_footerH;
    BodyLayout m_body;
};

// The pages one below the other on a grey ground, each painted only while it is in view.
class ReportPagesView : public QAbstractScrollArea {
public:
    ReportPagesView(const ReportLayout &layout, const QPrinter &printer, QWidget *parent)
        : QAbstractScrollArea(parent), m_layout(layout)
    {
        // The paper size and the printable area's offset are kept in this printer's pixels, so the
        // preview shows the margins as they print.
        const QPageLayout page = printer.pageLayout();
        const QRectF full = page.fullRectPixels(printer.resolution());
        m_paper = full.size();
        m_printableAt = page.paintRectPixels(printer.resolution()).topLeft() - full.topLeft();
        verticalScrollBar()->setSingleStep(24);
        horizontalScrollBar()->setSingleStep(24);
        setFocusPolicy(Qt::StrongFocus);
    }

    void zoomBy(qreal factor)
    {
        // Explicit zooming stops fitting to the width, so later resizes keep the chosen zoom.
        m_fitWidth = false;
        // The position is kept as a count of pages scrolled and restored after the page step
        // changes, so the same page stays in view.
        const qreal at = verticalScrollBar()->value() / pageStep();
        m_zoom = std::clamp(m_zoom * factor, 0.1, 8.0);
        updateScrollBars();
        verticalScrollBar()->setValue(int(at * pageStep()));
        viewport()->update();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        if (m_fitWidth)
            m_zoom = std::clamp((viewport()->width() - 2 * kGap) / m_paper.width(), 0.1, 8.0);
        updateScrollBars();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), QColor(0x80, 0x80, 0x80));
        const qreal w = m_paper.width() * m_zoom;
        const qreal x = std::max(qreal(kGap), (viewport()->width() - w) / 2) - horizontalScrollBar()->value();
        // Starts at the first page the scroll position reaches and stops at the first page whose
        // top is below the view, so pages out of view are never painted.
        const int first = std::max(0, int((verticalScrollBar()->value() - kGap) / pageStep()));
        for (int page = first; page < m_layout.pages(); ++page) {
            const qreal y = kGap + page * pageStep() - verticalScrollBar()->value();
            if (y > viewport()->height())
                break;
            const QRectF sheet(x, y, w, m_paper.height() * m_zoom);
            // A darker rectangle offset by 3 pixels draws a shadow behind the page.
            p.fillRect(sheet.translated(3, 3), QColor(0x50, 0x50, 0x50));
            p.fillRect(sheet, Qt::white);
            p.save();
            p.translate(sheet.topLeft());
            p.scale(m_zoom, m_zoom);
            p.translate(m_printableAt);
            // Clipped to the printable area, as a printer would clip.
            p.setClipRect(QRectF(QPointF(0, 0), m_layout.size()));
            m_layout.paint(p, page);
            p.restore();
        }
    }

    // Every position is computed from the scroll bar values at paint time, so scrolling only needs
    // a repaint.
    void scrollContentsBy(int, int) override { viewport()->update(); }

private:
    static constexpr int kGap = 12;
    // One page's height at the current zoom plus the gap below it.
    qreal pageStep() const { return m_paper.height() * m_zoom + kGap; }

    void updateScrollBars()
    {
        const QSize view = viewport()->size();
        // A page fitted to the width leaves no scroll for a rounding error.
        const int contentW = int(std::ceil(m_paper.width() * m_zoom - 1e-6)) + 2 * kGap;
        const int contentH = int(std::ceil(m_layout.pages() * pageStep())) + kGap;
        horizontalScrollBar()->setRange(0, std::max(0, contentW - view.width()));
        horizontalScrollBar()->setPageStep(view.width());
        verticalScrollBar()->setRange(0, std::max(0, contentH - view.height()));
        verticalScrollBar()->setPageStep(view.height());
    }

    const ReportLayout &m_layout;
    QSizeF m_paper;
    QPointF m_printableAt;
    qreal m_zoom = 1;
    bool m_fitWidth = true;
};

ReportDocument::ReportDocument(std::vector<ReportBlock> body, ReportPageHeader header, bool landscape)
    : m_body(std::move(body)), m_header(std::move(header)), m_landscape(landscape)
{
}

ReportDocument::ReportDocument(const ReportBuild &built, ReportPageHeader header, bool landscape)
    : ReportDocument(built.body, std::move(header), landscape)
{
}

ReportDocument::~ReportDocument() = default;

std::unique_ptr<ReportLayout> ReportDocument::layout(const QPrinter &printer) const
{
    // The printable area in this printer's own pixels, so each printer gets a layout for its
    // resolution.
    const QRectF paper = printer.pageLayout().paintRectPixels(printer.resolution());
    return std::make_unique<ReportLayout>(m_body, m_header, m_landscape, &printer, paper.size());
}

int ReportDocument::print(QPrinter &printer) const
{
    KeepHeapWhilePrinting keep;
    QPainter p;
    // Answers 0 when the painter cannot start on the printer, and the page count otherwise.
    if (!p.begin(&printer))
        return 0;
    const std::unique_ptr<ReportLayout> pages = layout(printer);
    for (int page = 0; page < pages->pages(); ++page) {
        // A new page is started only between pages, so no blank page is added at the start.
        if (page > 0)
            printer.newPage();
        pages->paint(p, page);
    }
    p.end();
    return pages->pages();
}

bool ReportDocument::savePdf(const QString &file, QString *error) const
{
    const QFileInfo target(file);
    // The PDF is first written to a hidden ".name.part" file in the same folder.
    const QString part = target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".part"));
    {
        // The printer is scoped so it is gone before the file is renamed.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(part);
        printer.setCreator(QStringLiteral("Kaviron"));
        printer.setDocName(m_header.title);
        setUpPrinter(printer, m_landscape);
        if (print(printer) == 0) {
            // A failed print removes only the part file and leaves any existing file untouched.
            QFile::remove(part);
            if (error)
                *error = QStringLiteral("Unable to write ") + QDir::toNativeSeparators(file);
            return false;
        }
    }
    // The old file is removed only once the new one is complete. If the rename then fails, the
    // part file is removed too.
    QFile::remove(file);
    if (!QFile::rename(part, file)) {
        QFile::remove(part);
        if (error)
            *error = QStringLiteral("Unable to write ") + QDir::toNativeSeparators(file);
        return false;
    }
    return true;
}

ReportViewer::ReportViewer(AppContext &ctx, const QString &caption, const QString &objectName,
                           std::unique_ptr<ReportDocument> report, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_report(std::move(report)),
      m_printer(std::make_unique<QPrinter>(QPrinter::ScreenResolution))
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    setUpPrinter(*m_printer, m_report->landscape());

    auto *print = new QPushButton(QStringLiteral("Print…"), this);
    print->setObjectName(QStringLiteral("cmdPrint"));
    auto *pdf = new QPushButton(QStringLiteral("Export PDF…"), this);
    pdf->setObjectName(QStringLiteral("cmdExportPdf"));
    auto *zoomIn = new QPushButton(QStringLiteral("Zoom +"), this);
    zoomIn->setObjectName(QStringLiteral("cmdZoomIn"));
    auto *zoomOut = new QPushButton(QStringLiteral("Zoom −"), this);
    zoomOut->setObjectName(QStringLiteral("cmdZoomOut"));
    auto *close = new QPushButton(QStringLiteral("&Close"), this);
    // The preview is laid out once against the screen-resolution printer; printing and PDF export
    // each lay out again for their own printer.
    m_layout = m_report->layout(*m_printer);
    m_preview = new ReportPagesView(*m_layout, *m_printer, this);
    m_preview->setObjectName(QStringLiteral("CRViewer"));
    connect(print, &QPushButton::clicked, this, &ReportViewer::cmdPrint_Click);
    connect(pdf, &QPushButton::clicked, this, &ReportViewer::cmdExportPdf_Click);
    // The preview is the connection's context, so the zoom buttons act only while it exists.
    connect(zoomIn, &QPushButton::clicked, m_preview, [this] { m_preview->zoomBy(1.25); });
    connect(zoomOut, &QPushButton::clicked, m_preview, [this] { m_preview->zoomBy(0.8); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    auto *bar = new QHBoxLayout;
    bar->addWidget(print);
    bar->addWidget(pdf);
    bar->addSpacing(12);
    bar->addWidget(zoomOut);
    bar->addWidget(zoomIn);
    bar->addStretch(1);
    bar->addWidget(close);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    main->addLayout(bar);
    main->addWidget(m_preview, 1);
    resize(1000, 700);
    setWindowState(Qt::WindowMaximized);
}

ReportViewer::~ReportViewer()
{
    // Without this, the preview, a child widget, would be deleted only after the layout member had
    // already gone.
    delete m_preview; // it paints from the layout, which goes with this window
}

int ReportViewer::pageCount() const
{
    return m_layout->pages();
}

void ReportViewer::cmdPrint_Click()
{
    // A high-resolution printer; the dialog may change its settings before print lays the report
    // out again for it.
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, m_report->landscape());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (m_report->print(printer) == 0)
        m_ctx.ui.message(QStringLiteral("Unable to print the report"));
}

void ReportViewer::cmdExportPdf_Click()
{
    // The outputs folder is created first so the dialog can open in it.
    QDir().mkpath(m_ctx.paths.outputsFolder());
    QFileDialog dialog(this, QStringLiteral("Export PDF"), m_ctx.paths.outputsFolder(),
                       QStringLiteral("PDF Files (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // The suggested name is the title without spaces or brackets, then "_", then the print date as
    // ddMMyyyy and ".pdf".
    dialog.selectFile(QString(m_report->header().title).remove(u' ').remove(u'(').remove(u')') + QStringLiteral("_")
                      + m_report->header().printedAt.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral(".pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString error;
    if (!m_report->savePdf(dialog.selectedFiles().first(), &error))
        m_ctx.ui.message(error);
}

} // namespace kav
