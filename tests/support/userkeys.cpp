#include "support/userkeys.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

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

namespace {

// Looks for the file dialog every 10 ms until it is up; each look schedules the next, so nothing
// holds itself alive once the dialog has been answered.
void lookForFileDialog(const std::function<void(QFileDialog *)> &answer)
{
    if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
        answer(dialog);
        return;
    }
    QTimer::singleShot(10, [answer] { lookForFileDialog(answer); });
}

} // namespace

void whenFileDialogOpens(std::function<void(QFileDialog *)> answer)
{
    QTimer::singleShot(0, [answer = std::move(answer)] { lookForFileDialog(answer); });
}

} // namespace kav::test
