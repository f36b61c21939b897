/*
 * Paints the program's mark into a transparent pixmap of the given side, with every size, radius
 * and point scaled from that side, so one call serves any icon size.
 */
#include "shell/ui/programlogo.h"

#include <QFont>
#include <QPainter>
#include <QPen>

namespace kav {

QPixmap ProgramLogo(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x2b, 0x55));
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.16, size * 0.16);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(int(size * 0.62));
    p.setFont(f);
    p.setPen(QColor(0xf2, 0xc1, 0x4e));
    // The text rectangle is raised by 6% of the side: at a size of 64 the letter's box moves up by
    // 3.84 pixels.
    p.drawText(QRectF(0, -size * 0.06, size, size), Qt::AlignCenter, QStringLiteral("K"));
    QPen line(QColor(0x6f, 0xd1, 0x8a), size * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    const QPointF pts[] = {{size * 0.14, size * 0.86}, {size * 0.38, size * 0.74}, {size * 0.56, size * 0.80},
                           {size * 0.86, size * 0.62}};
    p.drawPolyline(pts, 4);
    return pm;
}

} // namespace kav
