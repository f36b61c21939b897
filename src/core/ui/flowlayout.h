#pragma once

#include <QLayout>
#include <QList>

namespace kav {

// Lays its items out left to right at their preferred sizes and starts a new line below when the
// next one does not fit: panels that share a row on a wide window stack on a narrow one instead
// of being cut off at its edge.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int spacing = 4);
    ~FlowLayout() override;

    void addLayout(QLayout *layout);
    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The widest item alone; the preferred size is every item on one line.
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in `rect` (or only measures) and returns the height they take.
    int place(const QRect &rect, bool measureOnly) const;

    QList<QLayoutItem *> m_items;
};

} // namespace kav
