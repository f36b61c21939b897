/*
 * Two test helpers for large-print checks: showsWhole rebuilds the frame option a line edit is
 * drawn with and asks its style for the contents rectangle, and DesktopFont swaps the application
 * font for its own lifetime.
 */
#include "support/wholefigure.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace kav::test {

bool showsWhole(const QLineEdit *box)
{
    QStyleOptionFrame opt;
    opt.initFrom(box);
    opt.rect = box->rect();
    opt.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, box) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (box->isReadOnly())
        opt.state |= QStyle::State_ReadOnly;
    const QRect text =
        box->style()->subElementRect(QStyle::SE_LineEditContents, &opt, box).marginsRemoved(box->textMargins());
    return box->fontMetrics().horizontalAdvance(box->text()) + 2 <= text.width() - 4;
}

DesktopFont::DesktopFont(int points) : m_before(QApplication::font())
{
    QFont font = m_before;
    font.setPointSize(points);
    QApplication::setFont(font);
}

DesktopFont::~DesktopFont()
{
    // Restores the copy taken at construction, so nested instances unwind back to the first font
    // when destroyed in reverse order.
    QApplication::setFont(m_before);
}

} // namespace kav::test
