#include "editor/drawing_wnd.h"
#include "editor/model/picture.h"
#include "ui/cursor_resources.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdlib>

// The canvas's scroll bars and the right-button panning.

namespace {

constexpr int kPanningCursor = 255;
constexpr int kLineStep = 10;

} // namespace

void CDrawingWnd::CreateScrollBars()
{
    if (m_pVScroll) {
        return;
    }
    m_pVScroll = new QScrollBar(Qt::Vertical, this);
    m_pHScroll = new QScrollBar(Qt::Horizontal, this);
    for (QScrollBar* bar : {m_pVScroll, m_pHScroll}) {
        // Without its own cursor a child widget would show the canvas's tool cursor.
        bar->setCursor(Qt::ArrowCursor);
        bar->setSingleStep(kLineStep);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this,
                [this, bar](int position) { OnScroll(bar->orientation(), position); });
    }
}

void CDrawingWnd::ResetView()
{
    m_nScrollX = 0;
    m_nScrollY = 0;
    if (!HasImage()) {
        update();
        return;
    }
    CreateScrollBars();
    LayOutScrollBars();
    m_notes.Follow();
    Repaint(ClientRect());
}

// Needs a picture and both bars. It puts the bars it lays out at 0 without telling OnScroll, so
// the caller zeroes the offsets first.
void CDrawingWnd::LayOutScrollBars()
{
    // In device pixels, with bars of 15 widget pixels; unscaled, a bar is 15 px and the
    // other bar's page loses 14.
    const int cw = ClientSize().width(), ch = ClientSize().height();
    const int pw = m_pPicture->Width(), ph = m_pPicture->Height();
    const int thickness = qRound(kScrollBarThickness * Scale());
    const bool needV = ch < ph;
    // The vertical bar is decided first because it takes width: with 800 px and a 15 px bar, a
    // picture 785 px wide already gets a horizontal bar.
    const bool needH = needV ? cw - thickness - 1 < pw : cw < pw;
    // A bar over `range` pixels showing `page` of them; like a classic scroll bar its
    // last position is range - page + 1.
    auto setUp = [](QScrollBar* bar, int range, int page) {
        const QSignalBlocker quiet(bar);
        bar->setRange(0, std::max(0, range - page + 1));
        bar->setPageStep(page);
        bar->setValue(0);
        // In that 785 px case the page is 786, so the maximum is 0 and the bar shows disabled.
        bar->setEnabled(bar->maximum() > 0);
    };
    if (needV) {
        setUp(m_pVScroll, ph, needH ? ch - thickness + 1 : ch);
    }
    if (needH) {
        setUp(m_pHScroll, pw, needV ? cw - thickness + 1 : cw);
    }
    const int t = kScrollBarThickness;
    const int w = width(), h = height();
    if (needV) {
        m_pVScroll->setGeometry(w - t, 0, t, needH ? h - t : h);
    }
    if (needH) {
        m_pHScroll->setGeometry(0, h - t, needV ? w - t : w, t);
    }
    m_pVScroll->setVisible(needV);
    m_pHScroll->setVisible(needH);
}

void CDrawingWnd::OnScroll(Qt::Orientation orientation, int position)
{
    const QPoint before(m_nScrollX, m_nScrollY);
    (orientation == Qt::Vertical ? m_nScrollY : m_nScrollX) = position;
    m_notes.Follow();
    ShowScrolled(before);
}

void CDrawingWnd::ShowScrolled(QPoint before)
{
    const int dx = before.x() - m_nScrollX, dy = before.y() - m_nScrollY;
    // What the canvas shows at a point depends only on the picture point under it, so
    // the pixels already on the screen move with the picture and only the strips they
    // uncover are painted. Not so for the crop's hatch, which is laid out on the canvas,
    // nor where a widget pixel is not one device pixel, nor under an open note's edit.
    const int t = kScrollBarThickness;
    const QRect moving(0, 0, width() - (m_pVScroll && m_pVScroll->isVisible() ? t : 0),
                       height() - (m_pHScroll && m_pHScroll->isVisible() ? t : 0));
    if (Scale() != 1 || m_pPicture->IsCropActive() || m_notes.IsOpen() ||
        std::abs(dx) >= moving.width() || std::abs(dy) >= moving.height()) {
        Repaint(ClientRect());
        return;
    }
    if (dx == 0 && dy == 0) {
        return;
    }
    scroll(dx, dy, moving);
    repaint(QRegion(moving).subtracted(QRegion(moving.translated(dx, dy))));
}

void CDrawingWnd::StartPanning(QPoint client)
{
    const QSize size = ClientSize();
    if (!HasImage() ||
        (size.width() >= m_pPicture->Width() && size.height() >= m_pPicture->Height())) {
        return;
    }
    m_ptPan = client;
    m_bPanning = true;
    setCursor(cursor_resources::Load(kPanningCursor));
}

void CDrawingWnd::Pan(QPoint client)
{
    // The picture follows the hand, up to a scroll bar's thickness past its far edges.
    const int thickness = qRound(kScrollBarThickness * Scale());
    auto clamp = [thickness](int value, int pictureSize, int clientSize) {
        return std::max(0, std::min(std::max(value, 0), pictureSize - clientSize + thickness));
    };
    const QSize size = ClientSize();
    const QPoint before(m_nScrollX, m_nScrollY);
    m_nScrollX = clamp(m_nScrollX + m_ptPan.x() - client.x(), m_pPicture->Width(), size.width());
    m_nScrollY = clamp(m_nScrollY + m_ptPan.y() - client.y(), m_pPicture->Height(), size.height());
    m_ptPan = client;
    for (QScrollBar* bar : {m_pHScroll, m_pVScroll}) {
        if (bar && bar->isVisible()) {
            const QSignalBlocker quiet(bar);
            bar->setValue(bar == m_pHScroll ? m_nScrollX : m_nScrollY);
        }
    }
    m_notes.Follow();
    ShowScrolled(before);
}

void CDrawingWnd::StopPanning()
{
    m_bPanning = false;
    setCursor(m_hCursor);
}
