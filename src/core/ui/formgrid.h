#pragma once

#include <QGridLayout>
#include <QLabel>

namespace kav {

// A dialog's grid of labelled boxes, one or two to a row: "Label [box]   Label [box]", or one
// box across the row. Each label is its box's buddy, so its "&" key moves there.
class FormGrid {
public:
    explicit FormGrid(QWidget *owner) : m_owner(owner), m_grid(new QGridLayout) {}

    QGridLayout *layout() const { return m_grid; }

    void pair(const char *left, QWidget *a, const char *right = nullptr, QWidget *b = nullptr)
    {
        m_grid->addWidget(label(left, a), m_row, 0);
        m_grid->addWidget(a, m_row, 1);
        if (b) {
            m_grid->addWidget(label(right, b), m_row, 2);
            m_grid->addWidget(b, m_row, 3);
        }
        ++m_row;
    }
    void wide(const char *text, QWidget *box)
    {
        m_grid->addWidget(label(text, box), m_row, 0);
        m_grid->addWidget(box, m_row++, 1, 1, 3);
    }
    // Boxes without labels in the value columns of a row.
    void boxes(QWidget *a, QWidget *b)
    {
        m_grid->addWidget(a, m_row, 1);
        m_grid->addWidget(b, m_row++, 3);
    }

private:
    QLabel *label(const char *text, QWidget *buddy) const
    {
        auto *l = new QLabel(QLatin1String(text), m_owner);
        l->setBuddy(buddy);
        return l;
    }

    QWidget *m_owner;
    QGridLayout *m_grid;
    int m_row = 0;
};

} // namespace kav
