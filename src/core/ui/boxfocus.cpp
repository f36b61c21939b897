#include "core/ui/boxfocus.h"

#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace kav {

namespace {

class SelectOnFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            if (auto *box = qobject_cast<QLineEdit *>(watched))
                QTimer::singleShot(0, box, &QLineEdit::selectAll);
        return false;
    }
};

// Watches the box and its text field. The first digit after a click, or after a key that is not
// typing (an arrow, a shortcut), selects the part it goes to: the part holding the cursor, or the
// first part when more than one part is selected. The box then fills that part and moves on to the
// next when it is full. Without this a click only places the cursor, and the box's own editing
// takes the digits into nothing. A full part moves on by itself, so a separator typed right after
// it is already done and would skip the next part.
class PartTyping : public QObject {
public:
    PartTyping(QDateTimeEdit *box) : QObject(box), m_box(box) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::FocusIn:
            m_typing = false;
            m_digitIn = QDateTimeEdit::NoSection;
            break;
        case QEvent::KeyPress:
            return watched == m_box && keyPress(static_cast<QKeyEvent *>(event));
        default:
            break;
        }
        return false;
    }

private:
    // True when the key is taken here.
    bool keyPress(const QKeyEvent *key)
    {
        const QString text = key->text();
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (text.size() == 1 && text[0].isDigit() && plain) {
            if (!m_typing)
                selectTypedPart();
            m_typing = true;
            m_digitIn = m_box->currentSection();
            return false;
        }
        const QDateTimeEdit::Section digitIn = m_digitIn;
        m_digitIn = QDateTimeEdit::NoSection;
        if (text.size() == 1 && text[0].isPunct() && plain) {
            // The part typed last is full and the box has moved on: the separator is done.
            return m_typing && digitIn != QDateTimeEdit::NoSection && m_box->currentSection() != digitIn;
        }
        // Rubbing out is typing in the part by hand: the digits after it go where the cursor is.
        m_typing = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
        return false;
    }

    void selectTypedPart()
    {
        const QLineEdit *field = m_box->findChild<QLineEdit *>();
        if (!field)
            return;
        if (!field->hasSelectedText())
            m_box->setSelectedSection(m_box->currentSection());
        else if (field->selectedText() != m_box->sectionText(m_box->currentSection()))
            m_box->setSelectedSection(m_box->sectionAt(0));
    }

    QDateTimeEdit *m_box;
    bool m_typing = false;
    QDateTimeEdit::Section m_digitIn = QDateTimeEdit::NoSection; // where the last digit went
};

} // namespace

void typeIntoClickedPart(QDateTimeEdit *box)
{
    auto *typing = new PartTyping(box);
    box->installEventFilter(typing);
    if (auto *field = box->findChild<QLineEdit *>())
        field->installEventFilter(typing);
}

void selectAllOnFocus(QLineEdit *box)
{
    box->installEventFilter(new SelectOnFocus(box));
}

bool TypedLetters::released(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (event->type() == QEvent::KeyRelease)
        return m_down.remove(key->key());
    const bool letter = key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z;
    if (letter && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        m_down.insert(key->key());
    else
        m_down.remove(key->key());
    return false;
}

bool leavesBox(const QEvent *event)
{
    if (event->type() != QEvent::FocusOut)
        return false;
    const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

} // namespace kav
