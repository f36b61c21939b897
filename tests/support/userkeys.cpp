#include "support/userkeys.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <memory>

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

void whenFileDialogOpens(std::function<void(QFileDialog *)> answer)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer, poll] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            answer(dialog);
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

} // namespace kav::test
