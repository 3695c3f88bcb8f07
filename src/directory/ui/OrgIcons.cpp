/*
 * Paints the chart's node icons in code: a building for companies, a folder for sections, a person
 * for users, and a warmer-colored person with a key badge for administrators. Each icon is drawn
 * on a 16 by 16 logical grid at device pixel ratios 1 and 2, so high-density screens get a sharp
 * pixmap.
 */
#include "directory/ui/OrgIcons.h"

#include "directory/OrgTree.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace rd {

namespace {

void DrawCompany(QPainter& p)
{
    // a building with rows of windows
    p.setPen(QPen(QColor(60, 70, 90), 1));
    p.setBrush(QColor(150, 170, 200));
    p.drawRect(QRectF(3.5, 2.5, 10, 12));
    p.setBrush(QColor(240, 245, 255));
    p.setPen(Qt::NoPen);
    // A 3 by 3 grid of windows, 3 units apart: left edges at x 5, 8 and 11 and top edges at y 4, 7
    // and 10.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawRect(QRectF(5 + col * 3, 4 + row * 3, 1.8, 1.8));
    p.setBrush(QColor(60, 70, 90));
    p.drawRect(QRectF(7.5, 12, 2, 3));
}

void DrawSection(QPainter& p)
{
    // a folder
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(245, 200, 80));
    QPainterPath path;
    path.moveTo(1.5, 4.5);
    path.lineTo(6.5, 4.5);
    path.lineTo(8, 6);
    path.lineTo(14.5, 6);
    path.lineTo(14.5, 13.5);
    path.lineTo(1.5, 13.5);
    path.closeSubpath();
    p.drawPath(path);
    p.setBrush(QColor(252, 220, 120));
    p.drawRect(QRectF(1.5, 7.5, 13, 6));
}

void DrawUser(QPainter& p, const QColor& body)
{
    // head and shoulders
    p.setPen(QPen(body.darker(150), 1));
    p.setBrush(QColor(250, 215, 180));
    p.drawEllipse(QRectF(5, 1.5, 6, 6));
    p.setBrush(body);
    QPainterPath shoulders;
    shoulders.moveTo(2.5, 15);
    // One cubic curve arching between the two lower corners forms the shoulders.
    shoulders.cubicTo(2.5, 9, 13.5, 9, 13.5, 15);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
}

void DrawAdminMark(QPainter& p)
{
    // a small gold key badge at the lower right
    p.setPen(QPen(QColor(120, 80, 0), 1));
    p.setBrush(QColor(250, 190, 30));
    // The badge overlaps the lower right of the user figure, so it must be drawn after DrawUser.
    p.drawEllipse(QRectF(9.5, 8.5, 6, 6));
    p.setBrush(QColor(120, 80, 0));
    p.drawEllipse(QRectF(11.5, 10.5, 2, 2));
}

} // namespace

QIcon OrgNodeIcon(int imageIndex)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        // At scale 2 the pixmap is 32 pixels but, with its device pixel ratio set, the painter
        // still draws in 16-unit coordinates.
        QPixmap pm(16 * scale, 16 * scale);
        pm.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined, so it is cleared to transparent before painting.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        switch (imageIndex) {
        case kImageCompany:
            DrawCompany(p);
            break;
        case kImageSection:
            DrawSection(p);
            break;
        case kImageAdminUser:
            DrawUser(p, QColor(200, 90, 60));
            DrawAdminMark(p);
            break;
        // Every other index, plain users included, draws the blue user.
        default:
            DrawUser(p, QColor(70, 120, 200));
            break;
        }
        // Painting must end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace rd
