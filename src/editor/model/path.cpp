#include "editor/model/path.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>

bool CPath::Draw(QPainter& painter, int originX, int originY)
{
    // A line needs two points; the first mouse move of a stroke adds only one.
    if (m_points.size() < 2) {
        return true;
    }
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(m_points.size()));
    for (const QPoint& p : m_points) {
        line.append(QPointF(p.x() - originX, p.y() - originY));
    }
    painter.save();
    painter.translate(0.5, 0.5);
    painter.setPen(
        QPen(QColor::fromRgba(m_crColour), m_nWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // One call strokes the line as one shape, so a translucent line that crosses itself
    // does not get darker where it overlaps.
    painter.drawPolyline(line);
    painter.restore();
    return true;
}
