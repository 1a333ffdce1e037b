#include "editor/model/note.h"

#include "editor/model/rounded_outline.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Words wrap; a word longer than the line breaks where it must.
QTextOption TextOption()
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

QFont CNote::Font()
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(11);
    return font;
}

QRect CNote::TextRect(const QRect& note)
{
    return note.adjusted(2, 0, -2, 0);
}

namespace {

// A note's text laid out line by line, as the note's edit lays it out: paragraphs wrap to
// the width, and each line takes the font's height with its leading, rounded up, so the
// closed note shows its lines where the edit showed them and needs exactly the height the
// edit needed.
struct NoteLayout
{
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    qreal height = 0;
};

NoteLayout LayOut(const QString& text, int width)
{
    NoteLayout out;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, CNote::Font());
        layout->setTextOption(TextOption());
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            line.setPosition(QPointF(0, out.height));
            out.height += line.height();
        }
        layout->endLayout();
        out.paragraphs.push_back(std::move(layout));
    }
    return out;
}

} // namespace

int CNote::TextHeight(const QString& text, int width)
{
    return static_cast<int>(std::ceil(LayOut(text, width).height));
}

QRect CNote::Bounds() const
{
    // The outline lies on the rectangle's edges (x + width, y + height included), and the
    // text is cut at the rectangle.
    return m_rcNote.normalized().adjusted(-2, -2, 3, 3);
}

bool CNote::HitTest(int x, int y)
{
    return m_rcNote.contains(x, y);
}

void CNote::FitInside()
{
    const int boundsRight = m_rcBounds.x() + m_rcBounds.width();
    const int boundsBottom = m_rcBounds.y() + m_rcBounds.height();
    const int right = m_rcNote.x() + m_rcNote.width();
    const int bottom = m_rcNote.y() + m_rcNote.height();
    if (bottom > boundsBottom) {
        m_rcNote.translate(0, boundsBottom - bottom);
    }
    if (right > boundsRight) {
        m_rcNote.translate(boundsRight - right, 0);
    }
    // A note larger than its bounds keeps its beginning: the top-left corner stays on the
    // bounds, and what lies beyond them is cut off as at the note's bottom.
    if (m_rcNote.y() < m_rcBounds.y()) {
        m_rcNote.moveTop(m_rcBounds.y());
    }
    if (m_rcNote.x() < m_rcBounds.x()) {
        m_rcNote.moveLeft(m_rcBounds.x());
    }
}

bool CNote::Draw(QPainter& painter, int originX, int originY)
{
    const QRect box = m_rcNote.normalized().translated(-originX, -originY);
    const int L = box.x(), T = box.y(), W = box.width(), H = box.height();

    painter.save();
    painter.translate(0.5, 0.5);
    QLinearGradient fill(0, T, 0, T + H);
    fill.setColorAt(0, QColor::fromRgba(0xAFFFFF00));
    fill.setColorAt(1, QColor::fromRgba(0xAFC8C800));
    painter.setBrush(fill);
    painter.setPen(
        QPen(QColor::fromRgba(0x64C8C8C8), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(RoundedOutline(L, T, W, H, 5));
    painter.restore();

    if (!m_strText.isEmpty()) {
        painter.save();
        const QRect textRect = TextRect(box);
        // What does not fit is cut off at the note's bottom.
        painter.setClipRect(textRect, Qt::IntersectClip);
        painter.setPen(QColor::fromRgba(0xC8000000));
        const NoteLayout text = LayOut(m_strText, textRect.width());
        for (const auto& paragraph : text.paragraphs) {
            paragraph->draw(&painter, textRect.topLeft());
        }
        painter.restore();
    }
    return true;
}
