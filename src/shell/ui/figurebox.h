#pragma once

#include <QLineEdit>
#include <QString>

namespace kav {

// A right-aligned box for one figure. It is as wide as the widest figure it is meant for, in its
// own font (so it follows the control scaling), and wider while it holds a longer figure: a box
// never cuts digits off its figure.
class FigureBox : public QLineEdit {
    Q_OBJECT
public:
    // `widest`: the text of the widest figure the box is laid out for ("-0000000000.0000").
    FigureBox(const QString &widest, QWidget *parent = nullptr);

    // The width that shows `text` whole in the box's font, frame and margins included.
    int widthFor(const QString &text) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void fit();

    QString m_widest;
};

} // namespace kav
