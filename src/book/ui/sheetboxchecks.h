#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace kav {

class UserInterface;

// The boxes of a sheet's parameters that the new-sheet and the modify window check alike.
struct SheetParameterBoxes {
    QLineEdit *symbol;
    QLineEdit *name;
    QLineEdit *middle;
    QLineEdit *up;
    QLineEdit *down;
    QLineEdit *priceDiff;
    QLineEdit *callIV;
    QLineEdit *putIV;
    QLineEdit *intRate;
};

// Shows `message` with the window's title and puts the focus on `focus`; false.
bool RefuseSheetBox(UserInterface &ui, const QWidget &window, const QString &message, QWidget *focus);

// The checks in their order; the first that fails is shown (its box named by `upName` and
// `downName` for the two strike counts) and takes the focus.
bool CheckSheetParameterBoxes(UserInterface &ui, const QWidget &window, const SheetParameterBoxes &b,
                              const QString &upName, const QString &downName);

} // namespace kav
