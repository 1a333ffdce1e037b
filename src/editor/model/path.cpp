#include "editor/model/path.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <algorithm>

QRect CPath::Bounds() const
{
    if (m_points.size() < 2) {
        return QRect();
    }
    int left = m_points.front().x(), right = left, top = m_points.front().y(), bottom = top;
    for (const QPoint& p : m_points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // Round caps and joins reach half the width from the points, which lie on pixel
    // centres; one more pixel for the antialiased edge.
    const int reach = m_nWidth / 2 + 2;
    return QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-reach, -reach, reach, reach);
}

bool CPath::Reaches(const QRect& area) const
{
    if (!Bounds().intersects(area)) {
        return false;
    }
    // Each segment with its round caps lies within its end points' rectangle grown by
    // the reach of Bounds.
    const int reach = m_nWidth / 2 + 2;
    const QRect grown = area.adjusted(-reach, -reach, reach, reach);
    for (size_t i = 1; i < m_points.size(); ++i) {
        if (QRect(m_points[i - 1], m_points[i]).normalized().intersects(grown)) {
            return true;
        }
    }
    return false;
}

QRegion CPath::Pixels() const
{
    QRegion pixels;
    const int reach = m_nWidth / 2 + 2;
    for (size_t i = 1; i < m_points.size(); ++i) {
        pixels +=
            QRect(m_points[i - 1], m_points[i]).normalized().adjusted(-reach, -reach, reach, reach);
    }
    return pixels;
}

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
