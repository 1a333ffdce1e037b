#include "editor/drawing_wnd.h"

#include "editor/model/note.h"
#include "editor/model/picture.h"
#include "editor/model/picture_source.h"
#include "editor/model/tool.h"
#include "editor/note_edit.h"
#include "editor/shaded_image_pass.h"
#include "editor/tool_cursor.h"
#include "ui/cursor_resources.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>
#include <utility>

namespace {

// The stock grey brush of the classic window background.
const QColor kBackground(128, 128, 128);
// One notch of a mouse wheel, in the units of QWheelEvent::angleDelta.
constexpr int kWheelNotch = 120;
// The box's 7 px outline reaches half its width beyond the dragged corners, so past the
// stroke's changed rectangle at the corner where the drag began.
constexpr int kOutlineMargin = 4;

bool IsDrawingTool(int t)
{
    return t == tool::Pen || t == tool::Highlighter || t == tool::Box || t == tool::Note;
}

} // namespace

CDrawingWnd::CDrawingWnd(IPictureSource* source, QWidget* parent)
    : QWidget(parent), m_pSource(source),
      m_hCursor(Qt::ArrowCursor), m_toolCycle{tool::Pen,           tool::Highlighter,
                                              tool::Box,           tool::Note,
                                              tool::StampApproved, tool::StampTested,
                                              tool::StampRejected, tool::Crop},
      m_notes(*this), m_nLastDrawTool(tool::Highlighter)
{
    // Every paint covers its whole region: the picture where it lies, grey elsewhere.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // What a pixel shows depends on the picture point under it alone: a resize paints only
    // what it uncovers.
    setAttribute(Qt::WA_StaticContents);
    setMouseTracking(true);
    // A click on the canvas must not take the focus from an open note: the click itself
    // decides what happens to the note.
    setFocusPolicy(Qt::NoFocus);
}

// The note edit loses the focus while Qt takes the canvas apart; by then the note editing,
// a member, has gone with its connections: nothing ends the edit, whose picture may be gone.
CDrawingWnd::~CDrawingWnd() = default;

std::unique_ptr<CPicture> CDrawingWnd::CapturePicture(int captureType, bool cropToWindow)
{
    auto picture = std::make_unique<CPicture>();
    // The previous picture may be gone already: forget its note before anything repaints.
    m_notes.ForgetNote();
    m_pPicture = picture.get();
    m_nWheelDelta = 0;
    m_layer.Invalidate();
    if (m_notes.Edit()) {
        m_notes.Edit()->hide();
    }
    if (m_pSource) {
        m_pSource->CaptureScreen(m_pPicture, captureType, cropToWindow);
    }
    SetTool(m_nLastDrawTool);
    ResetView();
    return picture;
}

void CDrawingWnd::SetTool(int t)
{
    if (m_pPicture) {
        // A stroke belongs to the tool it began with: changing tools (the wheel turned while
        // dragging) ends it.
        EndStroke();
        m_pPicture->m_nTool = t;
    }
    LoadToolCursor(t);
}

void CDrawingWnd::LoadToolCursor(int t)
{
    int colour = -1;
    if (m_pPicture) {
        colour = t == tool::Pen           ? m_pPicture->m_nPenColour
                 : t == tool::Highlighter ? m_pPicture->m_nHighlightColour
                                          : m_pPicture->m_nBoxColour;
    }
    const int id = ToolCursorId(t, colour);
    if (id == 0) {
        return;
    }
    m_hCursor = cursor_resources::Load(id);
    if (IsDrawingTool(t)) {
        m_nLastDrawTool = t;
    }
    if (!m_bPanning) {
        UpdateCursor(ToClient(QPointF(mapFromGlobal(QCursor::pos()))));
    }
}

void CDrawingWnd::Undo()
{
    if (!m_pPicture) {
        return;
    }
    CNote* editing = m_notes.Note();
    if (editing && m_pPicture->NextUndoneMarkup() == editing) {
        // The note goes with what was typed into it so far, so that Redo brings that back;
        // the open edit no longer writes anywhere.
        if (m_notes.IsOpen()) {
            editing->SetText(m_notes.Edit()->toPlainText());
        }
        m_notes.ForgetNote();
    }
    // Only where the markup lay changes; a crop changes the whole view.
    ShowChanged(m_pPicture->Undo());
    emit Edited();
}

void CDrawingWnd::Redo()
{
    if (m_pPicture) {
        ShowChanged(m_pPicture->Redo());
        emit Edited();
    }
}

void CDrawingWnd::ShowPicture(CPicture* picture)
{
    m_notes.ForgetNote();
    if (m_notes.Edit()) {
        m_notes.Edit()->hide();
    }
    m_pPicture = picture;
    m_nWheelDelta = 0;
    m_bStroking = false;
    SetTool(m_nLastDrawTool);
    ResetView();
}

void CDrawingWnd::PrepareLayer(const CPicture& picture)
{
    m_layer.Prime(picture, LayerExtent(picture));
}

QSize CDrawingWnd::LayerExtent(const CPicture& picture) const
{
    const int beyond = qRound(kScrollBarThickness * Scale()) + 1;
    return QSize(picture.Width() + beyond, picture.Height() + beyond);
}

void CDrawingWnd::ShowChanged(const QRect& imageArea)
{
    Repaint(imageArea.translated(-m_nScrollX, -m_nScrollY).intersected(ClientRect()));
}

void CDrawingWnd::ReleasePicture()
{
    // The pointers go first: hiding the edit moves the focus away, and the edit's end must
    // then find neither a note nor a picture to write to.
    m_notes.Drop();
    m_pPicture = nullptr;
    m_bStroking = false;
    m_layer.Release();
    update();
}

void CDrawingWnd::CommitNoteEdit()
{
    m_notes.End();
}

void CDrawingWnd::RemoveFromToolCycle(int t)
{
    const auto it = std::find(m_toolCycle.begin(), m_toolCycle.end(), t);
    if (it != m_toolCycle.end()) {
        m_toolCycle.erase(it);
    }
}

bool CDrawingWnd::HasImage() const
{
    return m_pPicture && m_pPicture->m_pBitmap;
}

// Device pixels ------------------------------------------------------------------------
//
// The canvas shows one image pixel per device pixel whatever Qt's scale factor, so its
// client coordinates (what the scroll offsets, presses and repainted areas are counted in)
// are device pixels: widget coordinates times the device pixel ratio. Child widgets (scroll
// bars, the note's edit) are placed in widget coordinates.

qreal CDrawingWnd::Scale() const
{
    return devicePixelRatio();
}

QSize CDrawingWnd::ClientSize() const
{
    return QSize(qRound(width() * Scale()), qRound(height() * Scale()));
}

QRect CDrawingWnd::ClientRect() const
{
    return QRect(QPoint(0, 0), ClientSize());
}

QPoint CDrawingWnd::ToClient(QPointF widgetPoint) const
{
    return QPoint(qFloor(widgetPoint.x() * Scale()), qFloor(widgetPoint.y() * Scale()));
}

QRect CDrawingWnd::ToClient(const QRect& widgetRect) const
{
    const qreal s = Scale();
    return QRect(QPoint(qFloor(widgetRect.x() * s), qFloor(widgetRect.y() * s)),
                 QPoint(qCeil((widgetRect.x() + widgetRect.width()) * s) - 1,
                        qCeil((widgetRect.y() + widgetRect.height()) * s) - 1));
}

QRect CDrawingWnd::ToWidget(const QRect& clientRect) const
{
    const qreal s = Scale();
    return QRect(QPoint(qFloor(clientRect.x() / s), qFloor(clientRect.y() / s)),
                 QPoint(qCeil((clientRect.x() + clientRect.width()) / s) - 1,
                        qCeil((clientRect.y() + clientRect.height()) / s) - 1));
}

QRect CDrawingWnd::PictureArea() const
{
    if (!HasImage()) {
        return QRect();
    }
    const QSize client = ClientSize();
    return QRect(0, 0, std::min(client.width(), m_pPicture->Width()),
                 std::min(client.height(), m_pPicture->Height()));
}

QPoint CDrawingWnd::OnPicture(QPoint client) const
{
    const QRect area = PictureArea();
    return QPoint(std::clamp(client.x(), 0, std::max(area.width() - 1, 0)),
                  std::clamp(client.y(), 0, std::max(area.height() - 1, 0)));
}

void CDrawingWnd::Repaint(const QRect& clientRect)
{
    if (!clientRect.isEmpty()) {
        repaint(ToWidget(clientRect));
    }
}

void CDrawingWnd::EndStroke()
{
    // A crop that encloses nothing is dropped when its stroke ends: the shading it showed
    // must go from the whole view.
    const bool cropped = m_pPicture->IsCropActive();
    const bool line = m_pPicture->m_bDrawing && m_pPicture->m_pCurPath;
    m_pPicture->EndStroke();
    if (cropped && !m_pPicture->IsCropActive()) {
        Repaint(ClientRect());
    } else if (line) {
        RepaintStroke(); // a one-point line has just got its press point
    }
}

void CDrawingWnd::RepaintStroke()
{
    const QRect changed = m_pPicture->GetInvalidRect();
    if (!changed.isEmpty()) {
        Repaint(changed.translated(-m_nScrollX, -m_nScrollY)
                    .adjusted(-kOutlineMargin, -kOutlineMargin, kOutlineMargin, kOutlineMargin));
    }
}

void CDrawingWnd::paintEvent(QPaintEvent* event)
{
    // The widget paints into its window's back buffer, which reaches the screen in one copy
    // once the paint is done: the user never sees a half-drawn frame. Only the repainted
    // area is composed: the image, the crop shading, the settled markups from their cached
    // layer and the stroke in progress, all cut at the crop as Render cuts them.
    QPainter painter(this);
    // From here on a unit is a device pixel, which is an image pixel.
    painter.scale(1 / Scale(), 1 / Scale());
    QRegion region;
    for (const QRect& r : event->region()) {
        region += ToClient(r);
    }
    const QRect view = PictureArea();
    QRegion grey = region.subtracted(QRegion(view));
    const QRect area = region.boundingRect().intersected(view);
    if (!area.isEmpty()) {
        // Panned past the picture's edge the view shows grey there, and an image with
        // transparency shows it over grey.
        const QRect image = m_pPicture->m_pBitmap->rect().translated(-m_nScrollX, -m_nScrollY);
        grey += m_pPicture->m_pBitmap->hasAlphaChannel() ? QRegion(area)
                                                         : QRegion(area).subtracted(QRegion(image));
    }
    for (const QRect& r : grey) {
        painter.fillRect(r, kBackground);
    }
    if (area.isEmpty()) {
        return;
    }
    painter.setClipRect(area);
    const int w = view.width(), h = view.height();
    const QImage& layer = m_layer.Update(*m_pPicture, LayerExtent(*m_pPicture));
    // Without a crop the pass lays the layer over the image as it copies it; with one the
    // frame lies between them.
    const QImage* fused = layer.isNull() || m_pPicture->IsCropActive() ? nullptr : &layer;
    bool layerDrawn = false;
    if (shaded_image_pass::Paint(painter, *m_pPicture->m_pBitmap, m_pPicture->m_pCropper.get(),
                                 QPoint(m_nScrollX, m_nScrollY), area, fused)) {
        layerDrawn = fused != nullptr;
        if (m_pPicture->m_pCropper) {
            m_pPicture->m_pCropper->DrawFrame(painter, m_nScrollX, m_nScrollY);
        }
    } else if (!fused || !shaded_image_pass::Paint(painter, *m_pPicture->m_pBitmap, nullptr,
                                                   QPoint(m_nScrollX, m_nScrollY), area)) {
        // The image and the shading lie on whole pixels: without antialiasing they take the
        // painter's plain blits and fills.
        m_pPicture->DrawImage(painter, w, h, m_nScrollX, m_nScrollY);
        if (m_pPicture->m_pCropper) {
            m_pPicture->m_pCropper->DrawShading(painter, m_nScrollX, m_nScrollY, w, h);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    m_pPicture->ClipToCrop(painter, m_nScrollX, m_nScrollY);
    if (!layer.isNull() && !layerDrawn) {
        painter.drawImage(QPoint(0, 0), layer, QRect(m_nScrollX, m_nScrollY, w, h));
    }
    m_pPicture->DrawMarkups(painter, m_nScrollX, m_nScrollY, m_pPicture->SettledCount(),
                            m_pPicture->m_markups.size());
}

void CDrawingWnd::UpdateCursor(QPoint client)
{
    // `client` is in device pixels, like the picture.
    if (m_bPanning) {
        return;
    }
    const bool overPicture =
        HasImage() && client.x() <= m_pPicture->Width() && client.y() <= m_pPicture->Height();
    setCursor(overPicture ? m_hCursor : QCursor(Qt::ArrowCursor));
}

void CDrawingWnd::mousePressEvent(QMouseEvent* event)
{
    const QPoint client = ToClient(event->position());
    if (event->button() == Qt::RightButton) {
        StartPanning(client);
        return;
    }
    if (event->button() != Qt::LeftButton || !HasImage()) {
        return;
    }
    if (client.x() > m_pPicture->Width() || client.y() > m_pPicture->Height()) {
        return; // beside or below a picture smaller than the canvas
    }
    const int x = client.x() + m_nScrollX;
    const int y = client.y() + m_nScrollY;
    if (m_pPicture->m_nTool == tool::Note) {
        m_notes.OnClick(x, y);
        return;
    }
    if (m_pPicture->BeginStroke(x, y)) {
        Repaint(ClientRect());
    } else {
        RepaintStroke();
    }
    // There is no confining the pointer itself: the stroke's points are kept on the picture
    // (see mouseMoveEvent), and the press grabs the mouse until the release, so the stroke
    // follows the pointer beyond the canvas too.
    m_bStroking = true;
    m_ptStrokePointer = client;
}

void CDrawingWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        if (m_bPanning) {
            StopPanning();
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (m_pPicture) {
        // The window system may fold the moves of a quick drag into the release: the stroke
        // must still reach the point where the button came up.
        if (m_bStroking && HasImage()) {
            const QPoint client = OnPicture(ToClient(event->position()));
            if (client != m_ptStrokePointer &&
                m_pPicture->ContinueStroke(event->modifiers(), client.x() + m_nScrollX,
                                           client.y() + m_nScrollY)) {
                RepaintStroke();
            }
        }
        EndStroke();
    }
    const bool stroked = std::exchange(m_bStroking, false) && m_pPicture;
    // Crop and the stamps are one-shot tools.
    if (m_pPicture) {
        SetTool(m_nLastDrawTool);
    }
    emit ToolChanged();
    if (stroked) {
        emit Edited();
    }
}

void CDrawingWnd::mouseMoveEvent(QMouseEvent* event)
{
    QPoint client = ToClient(event->position());
    const QPoint pointer = client;
    if (m_bPanning) {
        Pan(client);
        return;
    }
    if (HasImage()) {
        if (m_bStroking) {
            client = OnPicture(client);
            m_ptStrokePointer = client;
        }
        if (m_pPicture->ContinueStroke(event->modifiers(), client.x() + m_nScrollX,
                                       client.y() + m_nScrollY)) {
            RepaintStroke();
        }
    }
    if (!m_notes.IsOpen()) {
        setFocus(Qt::MouseFocusReason);
    }
    UpdateCursor(pointer);
}

void CDrawingWnd::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (!HasImage() || delta == 0) {
        event->ignore();
        return;
    }
    if (m_toolCycle.empty()) {
        return;
    }
    // A touchpad, or a wheel without notches, sends each notch in small parts: the tool
    // moves one step per whole notch. A turn the other way, or a new touchpad gesture,
    // starts counting afresh.
    if (event->phase() == Qt::ScrollBegin ||
        (m_nWheelDelta != 0 && (m_nWheelDelta > 0) != (delta > 0))) {
        m_nWheelDelta = 0;
    }
    m_nWheelDelta += delta;
    while (std::abs(m_nWheelDelta) >= kWheelNotch) {
        const bool away = m_nWheelDelta > 0;
        m_nWheelDelta -= away ? kWheelNotch : -kWheelNotch;
        const int n = static_cast<int>(m_toolCycle.size());
        const auto it = std::find(m_toolCycle.begin(), m_toolCycle.end(), m_pPicture->m_nTool);
        int i = it == m_toolCycle.end() ? 0 : static_cast<int>(it - m_toolCycle.begin());
        // Turned away from the user: back through the cycle.
        i = away ? (i + n - 1) % n : (i + 1) % n;
        SetTool(m_toolCycle[size_t(i)]);
        setCursor(m_hCursor);
        emit ToolChanged();
    }
}

void CDrawingWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_nScrollX != 0 || m_nScrollY != 0 || !HasImage()) {
        ResetView();
        return;
    }
    // Already at the top-left corner, every pixel on the screen still shows what it
    // showed (static contents: Qt paints only what the new size uncovers).
    CreateScrollBars();
    LayOutScrollBars();
    m_notes.Follow();
}

void CDrawingWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_notes.IsOpen()) {
        m_notes.End();
        return;
    }
    QWidget::keyPressEvent(event);
}
