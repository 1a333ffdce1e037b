#include "editor/drawing_wnd.h"

#include "editor/model/note.h"
#include "editor/model/picture.h"
#include "editor/model/picture_source.h"
#include "editor/model/tool.h"
#include "editor/note_edit.h"
#include "editor/tool_cursor.h"
#include "ui/cursor_resources.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>
#include <cstring>

namespace {

// The stock grey brush of the classic window background.
const QColor kBackground(128, 128, 128);
constexpr int kPanningCursor = 255;
constexpr int kLineStep = 10;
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
      m_nLastDrawTool(tool::Highlighter)
{
    // Every paint covers its whole region: the picture where it lies, grey elsewhere.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // A click on the canvas must not take the focus from an open note: the click itself
    // decides what happens to the note.
    setFocusPolicy(Qt::NoFocus);
}

CDrawingWnd::~CDrawingWnd()
{
    // The note edit loses the focus while Qt takes the canvas apart; by then there is no
    // canvas to end the edit, and its picture may be gone.
    if (m_pNoteEdit) {
        m_pNoteEdit->disconnect(this);
    }
}

std::unique_ptr<CPicture> CDrawingWnd::CapturePicture(int captureType, bool cropToWindow)
{
    auto picture = std::make_unique<CPicture>();
    // The previous picture may be gone already: forget its note before anything repaints.
    m_pEditNote = nullptr;
    m_pPicture = picture.get();
    m_nWheelDelta = 0;
    m_layer.Invalidate();
    if (m_pNoteEdit) {
        m_pNoteEdit->hide();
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
    if (m_pPicture && !m_pPicture->m_markups.empty()) {
        if (m_pPicture->m_markups.back().get() == m_pEditNote) {
            m_pEditNote = nullptr;
        }
        m_pPicture->DeleteNewestMarkup();
    }
    Repaint(ClientRect());
}

void CDrawingWnd::ReleasePicture()
{
    // The pointers go first: hiding the edit moves the focus away, and the edit's end must
    // then find neither a note nor a picture to write to.
    m_pEditNote = nullptr;
    m_pPicture = nullptr;
    m_bStroking = false;
    m_layer.Release();
    if (m_pNoteEdit) {
        const QSignalBlocker quiet(m_pNoteEdit);
        m_pNoteEdit->hide();
        m_pNoteEdit->clear();
    }
    update();
}

void CDrawingWnd::CommitNoteEdit()
{
    EndNoteEdit();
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
    if (PaintShadedImage(painter, area)) {
        if (m_pPicture->m_pCropper) {
            m_pPicture->m_pCropper->DrawFrame(painter, m_nScrollX, m_nScrollY);
        }
    } else {
        // The image and the shading lie on whole pixels: without antialiasing they take the
        // painter's plain blits and fills.
        m_pPicture->DrawImage(painter, w, h, m_nScrollX, m_nScrollY);
        if (m_pPicture->m_pCropper) {
            m_pPicture->m_pCropper->DrawShading(painter, m_nScrollX, m_nScrollY, w, h);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    m_pPicture->ClipToCrop(painter, m_nScrollX, m_nScrollY);
    painter.drawImage(0, 0, m_layer.Update(*m_pPicture, w, h, m_nScrollX, m_nScrollY));
    m_pPicture->DrawMarkups(painter, m_nScrollX, m_nScrollY, m_pPicture->SettledCount(),
                            m_pPicture->m_markups.size());
}

bool CDrawingWnd::PaintShadedImage(QPainter& painter, const QRect& area)
{
    // The first frame of a capture is the whole screen: drawing the image and then blending
    // the shading over it walks the back buffer twice. Where the painter writes straight
    // into an image of 32-bit pixels, one pass copies what lies inside the crop and writes
    // the shaded pixel outside it, as the painter would compose them.
    QPaintEngine* engine = painter.paintEngine();
    const QImage& image = *m_pPicture->m_pBitmap;
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image ||
        image.format() != QImage::Format_RGB32) {
        return false;
    }
    auto* buffer = static_cast<QImage*>(engine->paintDevice());
    const QTransform transform = painter.deviceTransform();
    if ((buffer->format() != QImage::Format_RGB32 &&
         buffer->format() != QImage::Format_ARGB32_Premultiplied) ||
        !buffer->isDetached() || transform.type() > QTransform::TxTranslate ||
        !image.rect().translated(-m_nScrollX, -m_nScrollY).contains(area)) {
        return false;
    }
    const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
    // Only where the painter may paint: the canvas's children keep their pixels.
    QRegion target = QRegion(area.translated(offset)).intersected(QRegion(buffer->rect()));
    if (!engine->systemClip().isEmpty()) {
        target = target.intersected(engine->systemClip());
    }
    const CCropper* cropper = m_pPicture->m_pCropper.get();
    const bool shade = cropper && cropper->m_bActive;
    const QRect crop = shade ? cropper->GetNormalRect(m_nScrollX, m_nScrollY) : QRect();
    for (const QRect& r : target) {
        for (int row = r.top(); row <= r.bottom(); ++row) {
            const int y = row - offset.y(); // in the canvas, where the hatch is laid out
            const QRgb* source = reinterpret_cast<const QRgb*>(image.constScanLine(y + m_nScrollY));
            QRgb* line = reinterpret_cast<QRgb*>(buffer->scanLine(row));
            const int from = r.left() - offset.x(), to = r.right() + 1 - offset.x();
            int inFrom = to, inTo = to; // the part inside the crop
            if (!shade) {
                inFrom = from;
            } else if (y >= crop.top() && y <= crop.bottom()) {
                inFrom = std::clamp(crop.left(), from, to);
                inTo = std::clamp(crop.right() + 1, inFrom, to);
            }
            const auto at = [&](int x) { return source + x + m_nScrollX; };
            QRgb* out = line + offset.x();
            if (inFrom > from) {
                CCropper::ShadeSpan(at(from), out + from, inFrom - from, from, y);
            }
            if (inTo > inFrom) {
                std::memcpy(out + inFrom, at(inFrom), size_t(inTo - inFrom) * sizeof(QRgb));
            }
            if (to > inTo) {
                CCropper::ShadeSpan(at(inTo), out + inTo, to - inTo, inTo, y);
            }
        }
    }
    return true;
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
        OnNoteClick(x, y);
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
            QPoint client = ToClient(event->position());
            const QRect area = PictureArea();
            client.setX(std::clamp(client.x(), 0, std::max(area.width() - 1, 0)));
            client.setY(std::clamp(client.y(), 0, std::max(area.height() - 1, 0)));
            if (client != m_ptStrokePointer &&
                m_pPicture->ContinueStroke(event->modifiers(), client.x() + m_nScrollX,
                                           client.y() + m_nScrollY)) {
                RepaintStroke();
            }
        }
        EndStroke();
    }
    m_bStroking = false;
    // Crop and the stamps are one-shot tools.
    if (m_pPicture) {
        SetTool(m_nLastDrawTool);
    }
    emit ToolChanged();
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
            const QRect area = PictureArea();
            client.setX(std::clamp(client.x(), 0, std::max(area.width() - 1, 0)));
            client.setY(std::clamp(client.y(), 0, std::max(area.height() - 1, 0)));
            m_ptStrokePointer = client;
        }
        if (m_pPicture->ContinueStroke(event->modifiers(), client.x() + m_nScrollX,
                                       client.y() + m_nScrollY)) {
            RepaintStroke();
        }
    }
    if (!(m_pNoteEdit && m_pNoteEdit->isVisible())) {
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
    ResetView();
}

void CDrawingWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_pNoteEdit && m_pNoteEdit->isVisible()) {
        EndNoteEdit();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Notes ---------------------------------------------------------------------------------

void CDrawingWnd::OnNoteClick(int x, int y)
{
    // A click while a note is open only closes it.
    if (m_pNoteEdit && m_pNoteEdit->isVisible()) {
        EndNoteEdit();
        return;
    }
    CNote* note = m_pPicture->NoteAt(x, y);
    if (!note) {
        return; // outside the crop
    }
    m_pEditNote = note;
    if (!m_pNoteEdit) {
        m_pNoteEdit = new CNoteEdit(this);
        connect(m_pNoteEdit, &CNoteEdit::Finished, this, &CDrawingWnd::EndNoteEdit);
        connect(m_pNoteEdit, &QPlainTextEdit::textChanged, this, &CDrawingWnd::OnNoteTextChange);
    }
    m_pNoteEdit->raise(); // above the scroll bars
    m_pNoteEdit->FitToScale(Scale());
    {
        const QSignalBlocker quiet(m_pNoteEdit);
        m_pNoteEdit->setGeometry(ToWidget(note->m_rcNote.translated(-m_nScrollX, -m_nScrollY)));
        m_pNoteEdit->setPlainText(note->GetText());
        m_pNoteEdit->moveCursor(QTextCursor::End);
        m_pNoteEdit->ensureCursorVisible();
    }
    // While open, the canvas draws the empty box and the edit shows the text over it.
    if (!note->GetText().isEmpty()) {
        note->SetText(QString());
        m_pPicture->MarkupsChanged();
    }
    m_pNoteEdit->show();
    m_pNoteEdit->setFocus(Qt::OtherFocusReason);
    Repaint(note->m_rcNote.translated(-m_nScrollX, -m_nScrollY));
}

void CDrawingWnd::OnNoteTextChange()
{
    if (!m_pNoteEdit || !m_pEditNote) {
        return;
    }
    const QString text = m_pNoteEdit->toPlainText();
    const int textWidth = CNote::TextRect(m_pEditNote->m_rcNote).width();
    // Scaled, the edit lays its lines out in widget coordinates, each rounded up there: it
    // may need a little more than the note's own measure.
    const int editNeeds = qCeil(m_pNoteEdit->ContentHeight() * Scale());
    const int height =
        std::max({CNote::TextHeight(text, textWidth), editNeeds, int(CNote::kMinHeight)});
    const QRect before = m_pEditNote->m_rcNote;
    m_pEditNote->m_rcNote.setHeight(height);
    m_pEditNote->FitInside();
    const bool resized = m_pEditNote->m_rcNote != before;
    if (resized) {
        m_pPicture->MarkupsChanged();
    }
    // The edit keeps the note's size, so the caret stays visible in an emptied note too.
    m_pNoteEdit->setGeometry(ToWidget(m_pEditNote->m_rcNote.translated(-m_nScrollX, -m_nScrollY)));
    InvalidateNoteEdit();
    // A note that shrinks by more than the margin repainted around the edit (all its text
    // deleted at once) would leave its old box behind.
    if (resized) {
        Repaint(before.translated(-m_nScrollX, -m_nScrollY).adjusted(-2, -2, 2, 2));
    }
}

void CDrawingWnd::InvalidateNoteEdit()
{
    if (m_pNoteEdit) {
        Repaint(ToClient(m_pNoteEdit->geometry()).adjusted(-2, -30, 2, 30));
    }
}

void CDrawingWnd::EndNoteEdit()
{
    if (!m_pNoteEdit || !m_pNoteEdit->isVisible()) {
        return;
    }
    const QString text = m_pNoteEdit->toPlainText();
    // Without a note (undo removed it meanwhile) the text is dropped.
    if (m_pEditNote && m_pPicture) {
        if (text.isEmpty()) {
            CNote* emptied = m_pEditNote;
            m_pEditNote = nullptr;
            m_pPicture->DeleteMarkup(emptied);
        } else {
            m_pEditNote->SetText(text);
            m_pPicture->MarkupsChanged();
        }
    }
    m_pNoteEdit->hide();
    InvalidateNoteEdit();
}

void CDrawingWnd::FollowNoteEdit()
{
    if (m_pNoteEdit && m_pEditNote) {
        m_pNoteEdit->setGeometry(
            ToWidget(m_pEditNote->m_rcNote.translated(-m_nScrollX, -m_nScrollY)));
    }
}

// Scrolling and panning -----------------------------------------------------------------

void CDrawingWnd::CreateScrollBars()
{
    if (m_pVScroll) {
        return;
    }
    m_pVScroll = new QScrollBar(Qt::Vertical, this);
    m_pHScroll = new QScrollBar(Qt::Horizontal, this);
    for (QScrollBar* bar : {m_pVScroll, m_pHScroll}) {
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
    FollowNoteEdit();
    Repaint(ClientRect());
}

void CDrawingWnd::LayOutScrollBars()
{
    // In device pixels, with bars of 15 widget pixels; unscaled, a bar is 15 px and the
    // other bar's page loses 14.
    const int cw = ClientSize().width(), ch = ClientSize().height();
    const int pw = m_pPicture->Width(), ph = m_pPicture->Height();
    const int thickness = qRound(kScrollBarThickness * Scale());
    const bool needV = ch < ph;
    const bool needH = needV ? cw - thickness - 1 < pw : cw < pw;
    // A bar over `range` pixels showing `page` of them; like a classic scroll bar its
    // last position is range - page + 1.
    auto setUp = [](QScrollBar* bar, int range, int page) {
        const QSignalBlocker quiet(bar);
        bar->setRange(0, std::max(0, range - page + 1));
        bar->setPageStep(page);
        bar->setValue(0);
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
    (orientation == Qt::Vertical ? m_nScrollY : m_nScrollX) = position;
    FollowNoteEdit();
    Repaint(ClientRect());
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
    m_nScrollX = clamp(m_nScrollX + m_ptPan.x() - client.x(), m_pPicture->Width(), size.width());
    m_nScrollY = clamp(m_nScrollY + m_ptPan.y() - client.y(), m_pPicture->Height(), size.height());
    m_ptPan = client;
    for (QScrollBar* bar : {m_pHScroll, m_pVScroll}) {
        if (bar && bar->isVisible()) {
            const QSignalBlocker quiet(bar);
            bar->setValue(bar == m_pHScroll ? m_nScrollX : m_nScrollY);
        }
    }
    FollowNoteEdit();
    Repaint(ClientRect());
}

void CDrawingWnd::StopPanning()
{
    m_bPanning = false;
    setCursor(m_hCursor);
}
