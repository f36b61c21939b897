/*
 * Builds a window's OK and Exit push buttons and ties Return, keypad Enter and Escape to clicking
 * a button through window-wide shortcuts.
 */
#include "core/ui/okexit.h"

#include <QPushButton>
#include <QShortcut>

namespace kav {

QPushButton *makeOkButton(QWidget *window)
{
    auto *ok = new QPushButton(QStringLiteral("&OK"), window);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    return ok;
}

QPushButton *makeExitButton(QWidget *window)
{
    auto *exit = new QPushButton(QStringLiteral("E&xit"), window);
    exit->setObjectName(QStringLiteral("cmdExit"));
    // Not auto-default, so giving it the focus does not make Enter press it.
    exit->setAutoDefault(false);
    return exit;
}

void clickOnEnter(QWidget *window, QPushButton *button)
{
    // One shortcut per key, since the main Return and the keypad Enter are separate key codes.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), window);
        QObject::connect(enter, &QShortcut::activated, button, &QPushButton::click);
    }
}

void clickOnEscape(QWidget *window, QPushButton *button)
{
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(esc, &QShortcut::activated, button, &QPushButton::click);
}

} // namespace kav
