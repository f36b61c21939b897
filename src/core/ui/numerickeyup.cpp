/*
 * A validator that refuses any edit leaving a letter A to Z in the box.
 */
#include "core/ui/numerickeyup.h"

#include <QLineEdit>

namespace kav {

QValidator::State NumericKeyUp::validate(QString &input, int &) const
{
    for (const QChar c : input) {
        // toUpper folds lower-case letters into the same range.
        const char16_t u = c.toUpper().unicode();
        if (u >= u'A' && u <= u'Z')
            return Invalid;
    }
    return Acceptable;
}

void NumericKeyUp::install(QLineEdit *box)
{
    box->setValidator(new NumericKeyUp(box));
}

} // namespace kav
