#pragma once

#include <QSet>

class QDateTimeEdit;
class QEvent;
class QLineEdit;

namespace kav {

// The box selects its whole text when it gets the focus.
void selectAllOnFocus(QLineEdit *box);

// Digits typed into a date or time box after a click go to the part clicked and on to the next
// part when it is full: the year of "14/12/2026" clicked and "2027" typed is 14/12/2027, the day
// clicked and "15122026" typed is 15/12/2026. Over a selection of more than one part (the whole
// text) they start from the first part: "08:27" is 08:27.
void typeIntoClickedPart(QDateTimeEdit *box);

// Tells at a letter's release whether it was typed: pressed without Ctrl or Alt (Shift allowed).
// The modifiers at the release do not tell, since a user often lets Ctrl go before the letter:
// Ctrl+V is a paste however its keys are let go.
class TypedLetters {
public:
    // Given every key press and release of a box; true at the release of a typed letter.
    bool released(const QEvent *event);

private:
    QSet<int> m_down; // typed letters held down
};

// A focus-out that leaves the box for another control: a message box or another program taking
// the focus is not leaving it, so a box's "lost focus" check does not run twice.
bool leavesBox(const QEvent *event);

} // namespace kav
