#include "support/userkeys.h"

#include <QTest>

namespace kav::test {

void ctrlKey(QWidget *target, Qt::Key key, bool ctrlFirst)
{
    QTest::keyPress(target, key, Qt::ControlModifier); // Ctrl's own press comes first
    if (ctrlFirst) {
        QTest::keyRelease(target, Qt::Key_Control, Qt::NoModifier);
        QTest::keyRelease(target, key, Qt::NoModifier);
    } else {
        QTest::keyRelease(target, key, Qt::ControlModifier); // and then Ctrl's own release
    }
}

} // namespace kav::test
