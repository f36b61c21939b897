#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace kav {

// The numeric boxes of the sheet window by name, in the order they were made.
struct SheetBoxes {
    QHash<QString, QLineEdit *> byName;
    QStringList numeric;

    // A right-aligned box showing "0", wide enough for the widest figure of its kind in its font
    // (and wider for a longer one); only inputs take typing and the Tab key.
    QLineEdit *make(QWidget *parent, const QString &name, bool input = false);
};

// The summary panels of the sheet window, each a group of captioned boxes.
struct SheetPanels {
    QGroupBox *Frame3 = nullptr;      // profit and loss
    QGroupBox *Frame2 = nullptr;      // "Cash OutFlow"
    QGroupBox *Frame8 = nullptr;      // aggregate future and equity
    QGroupBox *Frame9 = nullptr;      // today's profit (never shown)
    QGroupBox *frameGreeks = nullptr; // "Greeks"
    QGroupBox *frameFutures = nullptr; // Greeks by call, put, total
    QGroupBox *Frame1 = nullptr;      // "DELTANEUTRAL"
    QGroupBox *Frame6 = nullptr;      // "Net Values ( Calendar / All Expiry )"
    QGroupBox *Frame5 = nullptr;      // long, short, net
    QGroupBox *Frame7 = nullptr;      // equity and future positions
    QLabel *lblDNOpt = nullptr;
    QLabel *lblDNValNet = nullptr;
    QLabel *lblNetBalanceAgg = nullptr;
    QLabel *lblLastTrade = nullptr;
};
SheetPanels BuildSheetPanels(QWidget *parent, SheetBoxes &boxes);

// The widest figure a box of the sheet window is laid out for, by the box's name.
QString WidestFigure(const QString &box);

} // namespace kav
