/*
 * Draws every circular board icon in code: each helper paints one shape onto a transparent 32×32
 * canvas using fixed coordinates or fractions of a given rectangle. Tree, Header and Confirmed
 * pick helpers by index, turn on antialiasing, end the painter and wrap the pixmap in a QIcon. An
 * unknown Tree index gives a blank transparent icon, and an index outside 0–4 gives Header a null
 * icon.
 */
#include "circular/ui/CBIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace rd::cbicons {

namespace {

constexpr int kSize = 32; // drawn at 32 and scaled down to 16 by the views: crisp on HiDPI too

// The fill matters because a new QPixmap's pixels are undefined; without it, unpainted areas could
// show garbage.
QPixmap Canvas()
{
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    return pm;
}

void Envelope(QPainter& p, bool open, const QColor& body)
{
    p.setPen(QPen(QColor(70, 70, 90), 2));
    p.setBrush(body);
    p.drawRect(QRectF(3, 9, 26, 18));
    // When open, the flap rises to y 1 and a white sheet pokes out above the body; the V is drawn
    // last with no brush so it stays on top of both.
    if (open) {
        QPolygonF flap{{3, 9}, {16, 1}, {29, 9}};
        p.setBrush(body.lighter(115));
        p.drawPolygon(flap);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 5, 18, 10));
    }
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{{3, 9}, {16, 19}, {29, 9}});
}

void Arrows(QPainter& p, const QColor& color)
{
    // Two arrows chasing each other round a circle: a circular on its way.
    p.setPen(QPen(color, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QRectF ring(6, 6, 20, 20);
    // drawArc angles are in sixteenths of a degree: the arcs span 30°–170° and 210°–350°, leaving
    // gaps at left and right where the two arrowheads sit.
    p.drawArc(ring, 30 * 16, 140 * 16);
    p.drawArc(ring, 210 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF{{2, 13}, {10, 13}, {6, 19}});
    p.drawPolygon(QPolygonF{{22, 19}, {30, 19}, {26, 13}});
}

void Tray(QPainter& p, bool open)
{
    p.setPen(QPen(QColor(60, 80, 60), 2));
    p.setBrush(QColor(120, 180, 120));
    p.drawPolygon(QPolygonF{{2, 18}, {9, 18}, {12, 23}, {20, 23}, {23, 18}, {30, 18}, {30, 29}, {2, 29}});
    // An arrow leaving the tray: sending.
    p.setPen(Qt::NoPen);
    // Only the arrow colour tells the open image (orange) from the closed one (blue).
    p.setBrush(open ? QColor(230, 120, 30) : QColor(40, 110, 200));
    p.drawRect(QRectF(13, 8, 6, 11));
    p.drawPolygon(QPolygonF{{8, 9}, {24, 9}, {16, 1}});
}

void Trash(QPainter& p)
{
    p.setPen(QPen(QColor(70, 70, 70), 2));
    p.setBrush(QColor(190, 190, 200));
    p.drawRect(QRectF(6, 5, 20, 3));
    p.drawRect(QRectF(13, 2, 6, 3));
    p.drawPolygon(QPolygonF{{8, 9}, {24, 9}, {22, 30}, {10, 30}});
    for (int x : {13, 16, 19})
        p.drawLine(QPointF(x, 12), QPointF(x, 27));
}

void Person(QPainter& p)
{
    p.setPen(QPen(QColor(60, 60, 100), 2));
    p.setBrush(QColor(250, 210, 160));
    p.drawEllipse(QRectF(10, 3, 12, 12));
    p.setBrush(QColor(70, 110, 190));
    QPainterPath body;
    body.moveTo(4, 30);
    body.cubicTo(4, 17, 28, 17, 28, 30);
    body.closeSubpath();
    p.drawPath(body);
}

void Clip(QPainter& p, const QRectF& r)
{
    // A paper clip, for attachments.
    p.setPen(QPen(QColor(45, 55, 90), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Every point is a fraction of r, so the clip fits any rectangle; in Header r is 24×32 at x
    // 36, so the path starts at (52.8, 9.6).
    const qreal w = r.width(), h = r.height(), x = r.x(), y = r.y();
    QPainterPath path;
    path.moveTo(x + w * 0.70, y + h * 0.30);
    path.lineTo(x + w * 0.70, y + h * 0.80);
    // A sweep of −180 from 0° passes through the bottom, making the lower bend; the later arc from
    // 180° makes the upper bend.
    path.arcTo(QRectF(x + w * 0.15, y + h * 0.62, w * 0.55, h * 0.36), 0, -180);
    path.lineTo(x + w * 0.15, y + h * 0.20);
    path.arcTo(QRectF(x + w * 0.15, y + h * 0.02, w * 0.70, h * 0.36), 180, -180);
    path.lineTo(x + w * 0.85, y + h * 0.70);
    p.drawPath(path);
}

void Check(QPainter& p, const QRectF& r, const QColor& color)
{
    // The pen width scales with the rectangle: 26 wide gives about 4.2, and 28 gives 4.48.
    p.setPen(QPen(color, r.width() * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{{r.x() + r.width() * 0.12, r.y() + r.height() * 0.55},
                             {r.x() + r.width() * 0.40, r.y() + r.height() * 0.82},
                             {r.x() + r.width() * 0.90, r.y() + r.height() * 0.18}});
}

void StalledClock(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(QColor(160, 30, 30), 2));
    p.setBrush(QColor(255, 225, 120));
    // The ellipse is inset by 1 so the 2-pixel pen stays inside r.
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    const QPointF c = r.center();
    p.setPen(QPen(QColor(160, 30, 30), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, QPointF(c.x(), r.y() + r.height() * 0.22));
    p.drawLine(c, QPointF(r.x() + r.width() * 0.74, c.y()));
}

QIcon Finish(const QPixmap& pm)
{
    return QIcon(pm);
}

} // namespace

QIcon Tree(int index)
{
    QPixmap pm = Canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 0:
        Person(p);
        break;
    case 1:
        Envelope(p, false, QColor(250, 236, 170));
        break;
    case 2:
        Envelope(p, true, QColor(250, 236, 170));
        break;
    case 3:
        Arrows(p, QColor(40, 140, 70));
        break;
    case 4:
        Arrows(p, QColor(240, 150, 30));
        break; // stands out on the selection colour
    case 5:
        Tray(p, false);
        break;
    case 6:
        Tray(p, true);
        break;
    case 7:
        Trash(p);
        break;
    default:
        break;
    }
    // The painter must end before the pixmap is wrapped, so the icon gets the finished drawing.
    p.end();
    return Finish(pm);
}

QIcon Header(int index)
{
    if (index < 0 || index > 4)
        return {};
    // Twice as wide as high: the mark on the left, the paper clip on the right, so both stay
    // readable at list size.
    QPixmap pm(2 * kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The mark takes the left square and the clip starts at kSize + 4 = 36 in the right one.
    const QRectF mark(2, 2, 28, 28);
    // Index 1 is a check, 2 a check and clip, 3 a clock, 4 a clock and clip, and 0 only the clip.
    if (index == 1 || index == 2)
        Check(p, mark, QColor(20, 140, 50));
    if (index == 3 || index == 4)
        StalledClock(p, mark);
    if (index == 0 || index == 2 || index == 4)
        Clip(p, QRectF(kSize + 4, 0, 24, 32));
    p.end();
    return Finish(pm);
}

QIcon Confirmed()
{
    QPixmap pm = Canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Check(p, QRectF(3, 3, 26, 26), QColor(20, 140, 50));
    p.end();
    return Finish(pm);
}

} // namespace rd::cbicons
