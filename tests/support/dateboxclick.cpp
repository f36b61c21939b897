#include "support/dateboxclick.h"

#include <QLineEdit>
#include <QTest>

namespace kav::test {

bool clickPart(QDateTimeEdit *box, QDateTimeEdit::Section part)
{
    auto *field = box->findChild<QLineEdit *>();
    if (!field)
        return false;
    // The part's place on the text: the parts stand in order, separators between them.
    const QString shown = field->text();
    qsizetype start = 0, size = -1;
    for (int i = 0; i < box->sectionCount(); ++i) {
        const QString text = box->sectionText(box->sectionAt(i));
        start = shown.indexOf(text, start);
        if (start < 0)
            return false;
        if (box->sectionAt(i) == part) {
            size = text.size();
            break;
        }
        start += text.size();
    }
    if (size < 1)
        return false;
    // A cursor position inside the part, between two of its digits where it has two.
    const int inside = int(start + (size + 1) / 2);
    const int y = field->height() / 2;
    for (int x = 0; x < field->width(); ++x)
        if (field->cursorPositionAt(QPoint(x, y)) == inside) {
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(x, y));
            return field->cursorPosition() == inside && box->currentSection() == part;
        }
    return false;
}

} // namespace kav::test
