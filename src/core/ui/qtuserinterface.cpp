/*
 * Shows the program's prompts as Qt dialogs (message boxes, text input and file choosing), each
 * owned by the window the user is working in. It also keeps the texts of three status panels, so
 * texts set before the labels are attached are not lost. Texts go through plainLines so every kind
 * of line break reaches Qt as LF. Event pumping is offered plain, or with the user's input held
 * back and reposted through HeldInput.
 */
#include "core/ui/qtuserinterface.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace kav {

namespace {

// CR LF pairs go first: replacing bare CRs first would turn each CR LF into two breaks. Example:
// "a\r\nb\rc" becomes "a\nb\nc".
QString plainLines(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

void QtUserInterface::attach(QWidget *parent, QLabel *panel1, QLabel *panel2, QLabel *panel3)
{
    m_parent = parent;
    m_panels[0] = panel1;
    m_panels[1] = panel2;
    m_panels[2] = panel3;
    // Texts set before attach, or while a panel was null, are shown now.
    for (int i = 0; i < 3; ++i)
        if (m_panels[i])
            m_panels[i]->setText(m_text[i]);
}

QWidget *QtUserInterface::owner() const
{
    QWidget *active = QApplication::activeWindow();
    if (active && active->isVisible())
        return active;
    // Right after a box has closed no window is active yet: the next box (a question and then its
    // answer) belongs where that one did, not to the main window.
    if (m_lastOwner && m_lastOwner->isVisible())
        return m_lastOwner.data();
    // Null when no parent was attached or it has been destroyed, and the dialog then has no
    // parent.
    return m_parent.data();
}

MsgAnswer QtUserInterface::messageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title,
                                      int defaultButton)
{
    // It lives on the heap: a parent closed meanwhile takes it along.
    m_lastOwner = owner();
    QPointer<QMessageBox> owned = new QMessageBox(m_lastOwner);
    QMessageBox &box = *owned;
    box.setWindowTitle(title.isEmpty() ? QApplication::applicationName() : title);
    // Texts come as plain lines joined by CR LF, a bare CR or LF; Qt breaks lines only at LF, and
    // a text that looks like markup would lose them all.
    box.setTextFormat(Qt::PlainText);
    box.setText(plainLines(text));
    switch (icon) {
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MsgButtons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    }
    // Collects the shown buttons in a fixed order (Ok, Yes, No, Retry, Cancel), so defaultButton
    // counts from 1 among them: with YesNoCancel, 2 picks No.
    const QList<QAbstractButton *> order = [&] {
        QList<QAbstractButton *> b;
        for (auto sb : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Retry, QMessageBox::Cancel})
            if (QAbstractButton *x = box.button(sb))
                b.append(x);
        return b;
    }();
    // Zero or out of range leaves Qt's own default choice.
    if (defaultButton >= 1 && defaultButton <= order.size())
        box.setDefaultButton(qobject_cast<QPushButton *>(order[defaultButton - 1]));
    const int chosen = box.exec();
    // Deleting through the QPointer does nothing when a closed parent already took the box along.
    delete owned;
    switch (chosen) {
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    case QMessageBox::Cancel: return MsgAnswer::Cancel;
    case QMessageBox::Retry: return MsgAnswer::Retry;
    // Ok, and any result not listed above, maps to Ok.
    default: return MsgAnswer::Ok;
    }
}

void QtUserInterface::setStatus(int panel, const QString &text)
{
    // Panels are numbered 1 to 3; other numbers are ignored, and status() gives an empty string
    // for them.
    if (panel < 1 || panel > 3)
        return;
    // The text is kept even without a label, so a later attach can show it.
    m_text[panel - 1] = text;
    if (m_panels[panel - 1])
        m_panels[panel - 1]->setText(text);
}

QString QtUserInterface::status(int panel) const
{
    return panel >= 1 && panel <= 3 ? m_text[panel - 1] : QString();
}

QString QtUserInterface::inputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    bool ok = false;
    const QString text = QInputDialog::getText(owner(), title.isEmpty() ? QApplication::applicationName() : title,
                                               plainLines(prompt), QLineEdit::Normal, defaultText, &ok);
    // Cancel returns a null QString; an accepted entry returns what was typed.
    return ok ? text : QString();
}

QString QtUserInterface::openFileName(const QString &title, const QString &startFolder, const QString &fileName,
                                     const QString &filter)
{
    QFileDialog dialog(owner(), title, startFolder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    // A rejected dialog or an empty selection yields an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void QtUserInterface::processEvents()
{
    QCoreApplication::processEvents();
}

void QtUserInterface::processEventsHoldingInput()
{
    // Keys and clicks that arrive during this pass are held by HeldInput and posted again after
    // it.
    m_heldInput.hold([] { QCoreApplication::processEvents(); });
}

} // namespace kav
