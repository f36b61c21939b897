#include "shell/ui/figurebox.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace kav {

namespace {

// A line edit keeps two pixels of margin on each side of its text and one pixel beside it for
// the cursor; one more keeps a fractional text width from rounding into a scroll.
constexpr int kTextMargins = 2 * 2 + 2 + 1;

} // namespace

FigureBox::FigureBox(const QString &widest, QWidget *parent) : QLineEdit(parent), m_widest(widest)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::textChanged, this, &FigureBox::fit);
    fit();
}

int FigureBox::widthFor(const QString &text) const
{
    const QMargins margins = textMargins();
    const int w = fontMetrics().horizontalAdvance(text) + kTextMargins + margins.left() + margins.right();
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, fontMetrics().height()), this).width();
}

void FigureBox::fit()
{
    const int w = std::max(widthFor(m_widest), widthFor(text()));
    if (w != width() || minimumWidth() != w)
        setFixedWidth(w);
}

void FigureBox::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit();
}

} // namespace kav
