#pragma once

#include <QValidator>

class QLineEdit;

namespace kav {

// The letter filter of numeric text boxes: a letter A to Z typed into the box never gets in; every
// other character (digits, point, signs, blanks) passes. Shortcuts with Ctrl or Alt change no text
// and are not affected.
class NumericKeyUp final : public QValidator {
    Q_OBJECT
public:
    explicit NumericKeyUp(QObject *parent = nullptr) : QValidator(parent) {}
    State validate(QString &input, int &pos) const override;

    // Puts the filter on a box (owned by the box).
    static void install(QLineEdit *box);
};

} // namespace kav
