/*
 * Shows a fixed-size dialog that lists the program's keyboard shortcuts, one text line per row.
 * The lines come from the static list in shortCutLines. A local delegate paints each row with its
 * tabs expanded, so the keys, the descriptions and the bracketed F keys line up in columns.
 * ShowShortCuts hands ShowSingleWindow a lambda that builds the dialog over the given parent.
 */
#include "shell/ui/frmShortCuts.h"

#include "core/ui/singlewindow.h"
#include "core/ui/windowplacement.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kav {

namespace {

// The list's lines keep their tabs; drawn at the painter's tab stops, keys, texts and the F keys
// in brackets stand in columns.
class TabStopDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A copy is needed because initStyleOption fills the text, font, palette and state for
        // this row into the option.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The text is cleared before the style draws the row, so the style paints only the
        // background, selection and focus. Without this the text would be drawn twice, once
        // without the tab columns.
        opt.text.clear();
        opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        // Keeps the text 4 pixels in from each side of the row.
        const QRect r = opt.rect.adjusted(4, 0, -4, 0);
        painter->save();
        // Selected rows use the highlighted-text colour so the text stays readable on the
        // selection background.
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                            : QPalette::Text));
        painter->setFont(opt.font);
        // TextExpandTabs moves each tab to the painter's next tab stop, which is what builds the
        // columns.
        painter->drawText(r, int(Qt::AlignVCenter | Qt::AlignLeft | Qt::TextExpandTabs), text);
        painter->restore();
    }
};

} // namespace

const QStringList &frmShortCuts::shortCutLines()
{
    // Built once on the first call and returned by reference. The two empty QString() entries give
    // blank rows that split the Alt keys, the F keys and the Ctrl keys into groups.
    static const QStringList lines = {
        QStringLiteral("Alt+N \t: Create a New Sheet"),
        QStringLiteral("Alt+D \t: Delete Current Sheet"),
        QStringLiteral("Alt+S \t: Save Current Sheet"),
        QStringLiteral("Alt+L \t: Load Trade File ( Common for Online/Offline )\t(F8)"),
        QStringLiteral("Alt+U \t: Unload Trade File \t\t\t\t(F9)"),
        QStringLiteral("Alt+F \t: Manual Trade in Future"),
        QStringLiteral("Alt+E \t: Manual Trade in Equity"),
        QStringLiteral("Alt+O \t: Manual Trade in Option"),
        QStringLiteral("Alt+C \t: Charges/Expenses settings"),
        QStringLiteral("Alt+G \t: Agrregate Delta Neutral/Greeks\t\t(F4)"),
        QStringLiteral("Alt+T \t: Trade Track\t\t\t\t(F5)"),
        QStringLiteral("Alt+R \t: Report of Current Sheet\t\t\t(F6)"),
        QStringLiteral("Alt+M \t: Simulation of current Sheet\t\t\t(F7)"),
        QStringLiteral("Alt+W \t: Window List of All Opened Sheets"),
        QStringLiteral("Alt+X \t: Exit Current Sheet"),
        QStringLiteral("Alt+H \t: Help Menu"),
        QString(),
        QStringLiteral("F11\t: Hide/Show SheetList Window"),
        QStringLiteral("F12\t: Maximize/Minimize SheetList Window"),
        QStringLiteral("F4\t: Agrregate Delta Neutral/Greeks"),
        QStringLiteral("F5\t: Trade Track"),
        QStringLiteral("F6\t: Report of Current Sheet"),
        QStringLiteral("F7\t: Simulation of current Sheet"),
        QStringLiteral("F8\t: Load Trade File ( Common for Online/Offline )"),
        QStringLiteral("F9\t: Unload Trade File"),
        QString(),
        QStringLiteral("Ctl+S\t: Goto SheetList"),
        QStringLiteral("Ctl+W\t: Lock WorkStation"),
        QStringLiteral("Ctl+Tab\t: Next Sheet"),
    };
    return lines;
}

frmShortCuts::frmShortCuts(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmShortCuts"));
    setWindowTitle(QStringLiteral("Varnex Keyboard ShortCuts"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    // The list is the delegate's parent, so the delegate is deleted together with the list.
    List1->setItemDelegate(new TabStopDelegate(List1));
    List1->addItems(shortCutLines());
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(List1, 1);
    layout->addLayout(buttons);
    // The size is fixed before centreOnScreen runs, so the centring uses the final size.
    setFixedSize(560, 540);
    centreOnScreen(*this);

    // OK is the default and the cancel button: Enter and Esc both close.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

frmShortCuts *ShowShortCuts(QWidget *parent)
{
    // parent is captured by value, so the lambda holds no reference to this function's argument.
    return ShowSingleWindow<frmShortCuts>(parent, [parent] { return new frmShortCuts(parent); });
}

} // namespace kav
