#include "editor/model/picture.h"

#include "editor/model/box.h"
#include "editor/model/markup_colour.h"
#include "editor/model/note.h"
#include "editor/model/path.h"
#include "editor/model/stamp.h"
#include "editor/model/tool.h"
#include "ui/gdiplus_bitmap_resource.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

CPicture::CPicture()
    : m_nTool(tool::Highlighter), m_nPenColour(2), m_nHighlightColour(1), m_nBoxColour(4)
{
}

CPicture::~CPicture()
{
    Clear();
}

void CPicture::Clear()
{
    if (!m_pBitmap) {
        return;
    }
    m_pCurBox = nullptr;
    m_pCurNote = nullptr;
    m_pOpenNote = nullptr;
    m_pCurPath = nullptr;
    m_bDrawing = false;
    m_markups.clear();
    m_cropEdits.clear();
    m_redo.clear();
    MarkupsChanged();
    m_pCropper.reset();
    m_pBitmap.reset();
}

bool CPicture::BeginStroke(int x, int y)
{
    m_nAxisLock = 0;
    m_ptLast = QPoint(x, y);
    m_ptPress = QPoint(x, y);
    switch (m_nTool) {
    case tool::Pen:
    case tool::Highlighter: {
        DropRedo();
        auto path = std::make_unique<CPath>();
        const bool pen = m_nTool == tool::Pen;
        path->m_crColour = MarkupColour(pen ? m_nPenColour : m_nHighlightColour);
        path->m_nWidth = pen ? 4 : 16;
        m_pCurPath = path.get();
        m_markups.push_back(std::move(path));
        m_bDrawing = true;
        return false;
    }
    case tool::Box: {
        DropRedo();
        auto box = std::make_unique<CBox>();
        box->m_crColour = MarkupColour(m_nBoxColour);
        box->m_nWidth = 7;
        box->m_ptStart = QPoint(x, y);
        box->m_ptEnd = QPoint(x, y);
        m_pCurBox = box.get();
        m_markups.push_back(std::move(box));
        m_rcDirty = QRect(x, y, 1, 1);
        m_bDrawing = true;
        return false;
    }
    case tool::Crop:
        // Whether the crop is an edit shows when its stroke ends.
        m_cropPressed = CurrentCrop();
        if (!m_pCropper) {
            m_pCropper = std::make_unique<CCropper>();
        }
        m_pCropper->m_ptStart = QPoint(x, y);
        m_pCropper->m_ptEnd = QPoint(x, y);
        m_pCropper->m_bActive = false;
        m_rcDirty = QRect(x, y, 1, 1);
        m_bDrawing = true;
        m_bRepaintAll = true;
        return true;
    case tool::StampTested:
        AddStamp(x, y, CStamp::Tested);
        return false;
    case tool::StampRejected:
        AddStamp(x, y, CStamp::Rejected);
        return false;
    case tool::StampApproved:
        AddStamp(x, y, CStamp::Approved);
        return false;
    default:
        return false;
    }
}

bool CPicture::ContinueStroke(Qt::KeyboardModifiers flags, int x, int y)
{
    if (!m_bDrawing || m_nTool < 0) {
        return false;
    }
    switch (m_nTool) {
    case tool::Pen:
    case tool::Highlighter:
        if (!m_pCurPath) {
            return false;
        }
        ContinueLine(flags, x, y);
        return true;
    case tool::Box:
    case tool::Crop:
        if ((m_nTool == tool::Box && !m_pCurBox) || (m_nTool == tool::Crop && !m_pCropper)) {
            return false;
        }
        ContinueRectangle(flags, x, y);
        return true;
    default:
        return false;
    }
}

void CPicture::ContinueLine(Qt::KeyboardModifiers flags, int x, int y)
{
    // What changes is the new segment: from the line's last point (the press point before
    // the first) to the point added. The pointer and the Shift anchor are not enough: once
    // Shift is let go, the segment starts at the straight part's end, which may lie beyond
    // both.
    const QPoint from = m_pCurPath->m_points.empty() ? m_ptLast : m_pCurPath->m_points.back();
    if (flags & Qt::ShiftModifier) {
        // The lock is chosen by the first move with Shift and holds for the rest of the
        // stroke; while Shift is held the straight segment stays anchored where it began.
        if (m_nAxisLock == 0) {
            m_nAxisLock = std::abs(m_ptLast.x() - x) > std::abs(m_ptLast.y() - y) ? 2 : 1;
        }
        if (m_nAxisLock == 1) {
            x = m_ptLast.x();
        } else {
            y = m_ptLast.y();
        }
    } else {
        m_ptLast = QPoint(x, y);
    }
    m_rcDirty = QRect(std::min(from.x(), x), std::min(from.y(), y), std::abs(from.x() - x),
                      std::abs(from.y() - y))
                    .adjusted(-10, -10, 10, 10);
    m_pCurPath->m_points.emplace_back(x, y);
}

void CPicture::ContinueRectangle(Qt::KeyboardModifiers flags, int x, int y)
{
    const QPoint start = m_nTool == tool::Box ? m_pCurBox->m_ptStart : m_pCropper->m_ptStart;
    int ex = x, ey = y;
    if (flags & Qt::ShiftModifier) {
        const int dx = std::abs(start.x() - x);
        const int dy = std::abs(start.y() - y);
        if (dx > dy) {
            ex = start.x() > x ? start.x() - dy : start.x() + dy;
        } else {
            ey = start.y() > y ? start.y() - dx : start.y() + dx;
        }
    }
    m_ptLast = QPoint(x, y);
    if (m_nTool == tool::Box) {
        m_pCurBox->m_ptEnd = QPoint(ex, ey);
        m_pCurBox->m_bVisible = true;
    } else {
        m_pCropper->m_ptEnd = QPoint(ex, ey);
        m_pCropper->m_bActive = true;
    }
    // The rectangle only grows during a drag, so everything the box or crop covered at any
    // moment is repainted.
    if (!m_rcDirty.contains(x, y)) {
        m_rcDirty = m_rcDirty.united(QRect(x - 10, y - 10, 20, 20));
    }
}

void CPicture::EndStroke()
{
    // A crop dragged back onto its own start line encloses nothing: it ends like a click
    // with the crop tool, which leaves the picture uncropped.
    if (m_bDrawing && m_nTool == tool::Crop && IsCropActive() && m_pCropper->GetRect().isEmpty()) {
        m_pCropper->m_bActive = false;
    }
    // A crop that changed what is cropped is an edit; a click on an uncropped picture is
    // none.
    if (m_bDrawing && m_nTool == tool::Crop) {
        const CropState after = CurrentCrop();
        if (!after.SameCrop(m_cropPressed)) {
            DropRedo();
            m_cropEdits.push_back(CropEdit{m_markups.size(), m_cropPressed, after});
        }
    }
    // A line takes its first point from the first move, and a line needs two points. A quick
    // flick whose moves the window system folded into one would leave a one-point line that
    // draws nothing: it starts at the press point instead.
    if (m_bDrawing && m_pCurPath && m_pCurPath->m_points.size() == 1 &&
        m_pCurPath->m_points.front() != m_ptPress) {
        const QPoint only = m_pCurPath->m_points.front();
        m_pCurPath->m_points.insert(m_pCurPath->m_points.begin(), m_ptPress);
        m_rcDirty = QRect(std::min(m_ptPress.x(), only.x()), std::min(m_ptPress.y(), only.y()),
                          std::abs(m_ptPress.x() - only.x()), std::abs(m_ptPress.y() - only.y()))
                        .adjusted(-10, -10, 10, 10);
    }
    m_bDrawing = false;
}

QRect CPicture::GetInvalidRect()
{
    if (m_bRepaintAll) {
        m_bRepaintAll = false;
        return m_rcImage;
    }
    if (IsCropActive() && m_nTool != tool::Crop) {
        return m_rcDirty.intersected(m_pCropper->GetRect());
    }
    return m_rcDirty;
}

CNote* CPicture::NoteAt(int x, int y)
{
    if (IsCropActive() && !m_pCropper->GetRect().contains(x, y)) {
        return nullptr;
    }
    m_pCurNote = nullptr;
    for (auto it = m_markups.rbegin(); it != m_markups.rend(); ++it) {
        if ((*it)->HitTest(x, y)) {
            // Only notes answer hit tests.
            m_pCurNote = static_cast<CNote*>(it->get());
            return m_pCurNote;
        }
    }
    DropRedo();
    auto note = std::make_unique<CNote>();
    note->m_rcNote = QRect(x, y, CNote::kWidth, CNote::kMinHeight);
    note->m_rcBounds = IsCropActive() ? m_pCropper->GetRect() : m_rcImage;
    note->FitInside();
    m_pCurNote = note.get();
    m_markups.push_back(std::move(note));
    return m_pCurNote;
}

void CPicture::AddStamp(int x, int y, int kind)
{
    DropRedo();
    m_markups.push_back(std::make_unique<CStamp>(QPoint(x, y), kind));
    // (x, y, x + 1, y) grown by 115 on every side: covers the 225 x 225 image.
    m_rcDirty = QRect(QPoint(x - 115, y - 115), QPoint(x + 115, y + 114));
}

void CPicture::DeleteMarkup(const CBaseMarkUp* markup)
{
    if (TakeMarkup(markup)) {
        DropRedo();
    }
}

std::unique_ptr<CBaseMarkUp> CPicture::TakeMarkup(const CBaseMarkUp* markup)
{
    const auto it = std::find_if(m_markups.begin(), m_markups.end(),
                                 [markup](const auto& m) { return m.get() == markup; });
    if (it == m_markups.end()) {
        return nullptr;
    }
    // A stroke whose markup disappears (undo while dragging) cannot go on.
    const bool line = m_nTool == tool::Pen || m_nTool == tool::Highlighter;
    if (m_bDrawing &&
        ((line && markup == m_pCurPath) || (m_nTool == tool::Box && markup == m_pCurBox))) {
        m_bDrawing = false;
    }
    if (markup == m_pCurPath) {
        m_pCurPath = nullptr;
    }
    if (markup == m_pCurBox) {
        m_pCurBox = nullptr;
    }
    if (markup == m_pCurNote) {
        m_pCurNote = nullptr;
    }
    if (markup == m_pOpenNote) {
        m_pOpenNote = nullptr;
    }
    const size_t index = static_cast<size_t>(it - m_markups.begin());
    // Crops made after this markup was drawn still come after the same markups.
    for (CropEdit& crop : m_cropEdits) {
        if (crop.markups > index) {
            --crop.markups;
        }
    }
    m_changes.Removed(index, markup->Bounds(), markup->Pixels());
    std::unique_ptr<CBaseMarkUp> taken = std::move(*it);
    m_markups.erase(it);
    return taken;
}

size_t CPicture::SettledCount() const
{
    return m_markups.empty() || IsSettled(m_markups.back().get()) ? m_markups.size()
                                                                  : m_markups.size() - 1;
}

bool CPicture::IsSettled(const CBaseMarkUp* markup) const
{
    if (m_markups.empty() || markup != m_markups.back().get()) {
        return true;
    }
    if (markup == static_cast<const CBaseMarkUp*>(m_pOpenNote)) {
        return false;
    }
    return !m_bDrawing || (markup != static_cast<const CBaseMarkUp*>(m_pCurPath) &&
                           markup != static_cast<const CBaseMarkUp*>(m_pCurBox));
}

void CPicture::OpenNote(const CNote* note)
{
    // The newest note, drawn already, leaves the settled markups as if it were gone.
    if (!m_markups.empty() && m_markups.back().get() == static_cast<const CBaseMarkUp*>(note) &&
        IsSettled(note)) {
        m_changes.Removed(m_markups.size() - 1, note->Bounds(), note->Pixels());
    }
    m_pOpenNote = note;
}

bool CPicture::DeleteNewestMarkup()
{
    if (m_markups.empty()) {
        return false;
    }
    DeleteMarkup(m_markups.back().get());
    return true;
}

namespace {

// What a change of the crop repaints: the shading lies over the whole view.
constexpr QRect kWholeView(-CBaseMarkUp::kEverywhere, -CBaseMarkUp::kEverywhere,
                           2 * CBaseMarkUp::kEverywhere, 2 * CBaseMarkUp::kEverywhere);

} // namespace

const CBaseMarkUp* CPicture::NextUndoneMarkup() const
{
    const bool cropOnTop = !m_cropEdits.empty() && m_cropEdits.back().markups >= m_markups.size();
    return cropOnTop || m_markups.empty() ? nullptr : m_markups.back().get();
}

QRect CPicture::Undo()
{
    if (m_bDrawing) {
        EndStroke();
    }
    if (!m_cropEdits.empty() && m_cropEdits.back().markups >= m_markups.size()) {
        CropEdit crop = m_cropEdits.back();
        m_cropEdits.pop_back();
        SetCrop(crop.before);
        m_redo.push_back(RedoStep{nullptr, crop});
        return kWholeView;
    }
    if (m_markups.empty()) {
        return QRect();
    }
    // The markup keeps what it is (a note its text, size and place) for its redo.
    const QRect gone = m_markups.back()->Bounds();
    m_redo.push_back(RedoStep{TakeMarkup(m_markups.back().get()), CropEdit{}});
    return gone;
}

QRect CPicture::Redo()
{
    // A crop being dragged is a new edit as it ends: it leaves nothing to redo.
    if (m_bDrawing) {
        EndStroke();
    }
    if (m_redo.empty()) {
        return QRect();
    }
    RedoStep step = std::move(m_redo.back());
    m_redo.pop_back();
    if (!step.markup) {
        SetCrop(step.crop.after);
        step.crop.markups = m_markups.size();
        m_cropEdits.push_back(step.crop);
        return kWholeView;
    }
    // Back on top, where it was: renderings that keep markups drawn draw it over the others
    // as a new one.
    const QRect back = step.markup->Bounds();
    m_markups.push_back(std::move(step.markup));
    return back;
}

CropState CPicture::CurrentCrop() const
{
    if (!m_pCropper) {
        return CropState{};
    }
    return CropState{m_pCropper->m_ptStart, m_pCropper->m_ptEnd, m_pCropper->m_bActive};
}

void CPicture::SetCrop(const CropState& crop)
{
    if (!m_pCropper) {
        m_pCropper = std::make_unique<CCropper>();
    }
    m_pCropper->m_ptStart = crop.start;
    m_pCropper->m_ptEnd = crop.end;
    m_pCropper->m_bActive = crop.active;
}

void CPicture::DrawImage(QPainter& g, int w, int h, int sx, int sy) const
{
    // Only the part of the region that lies on the image is drawn; the rest stays as it was
    // (transparent in a new buffer).
    const QRect source = QRect(sx, sy, w, h).intersected(m_pBitmap->rect());
    if (!source.isEmpty()) {
        g.drawImage(QPoint(source.x() - sx, source.y() - sy), *m_pBitmap, source);
    }
}

void CPicture::ClipToCrop(QPainter& g, int sx, int sy) const
{
    if (IsCropActive()) {
        // Within whatever the caller clips to (the repainted area of the canvas).
        g.setClipRect(m_pCropper->GetNormalRect(sx, sy), Qt::IntersectClip);
    }
}

void CPicture::DrawMarkups(QPainter& g, int sx, int sy, size_t first, size_t last) const
{
    last = std::min(last, m_markups.size());
    for (size_t i = first; i < last; ++i) {
        m_markups[i]->Draw(g, sx, sy);
    }
}

void CPicture::DrawLogo(QPainter& g, int w, int h, int ox, int oy) const
{
    if (IsCropActive()) {
        const QRect crop = m_pCropper->GetNormalRect(ox, oy);
        w = crop.x() + crop.width();
        h = crop.y() + crop.height();
    }
    // The logo takes at most a fifth of each side; an output too small for that gets none.
    if (w / 5 <= 0 || h / 5 <= 0) {
        return;
    }
    CGdiPlusBitmapResource logo;
    if (!logo.Load(386) || logo.m_pBitmap->width() <= 0 || logo.m_pBitmap->height() <= 0) {
        return;
    }
    const unsigned iw = static_cast<unsigned>(logo.m_pBitmap->width());
    const unsigned ih = static_cast<unsigned>(logo.m_pBitmap->height());
    const unsigned w5 = static_cast<unsigned>(w / 5);
    const unsigned h5 = static_cast<unsigned>(h / 5);
    unsigned width = w5, height = ih * w5 / iw;
    if (w5 / h5 > iw / ih) {
        height = h5;
        width = iw * h5 / ih;
    }
    const QRect target(std::max(0, w - 10 - static_cast<int>(width)),
                       std::max(0, h - 10 - static_cast<int>(height)), static_cast<int>(width),
                       static_cast<int>(height));
    g.save();
    g.setOpacity(0.5);
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    g.drawImage(target, *logo.m_pBitmap);
    g.restore();
}

bool CPicture::Render(QPainter& g, bool forOutput, int w, int h, int sx, int sy, bool addLogo)
{
    if (!m_pBitmap) {
        return false;
    }
    g.setRenderHint(QPainter::Antialiasing);
    DrawImage(g, w, h, sx, sy);
    if (!forOutput && m_pCropper) {
        m_pCropper->DrawShading(g, sx, sy, w, h);
    }
    ClipToCrop(g, sx, sy);
    DrawMarkups(g, sx, sy, 0, m_markups.size());
    if (addLogo) {
        DrawLogo(g, w, h, sx, sy);
    }
    return true;
}

std::unique_ptr<QImage> CPicture::Flatten(bool addLogo)
{
    if (!m_pBitmap || m_rcImage.width() <= 0 || m_rcImage.height() <= 0) {
        return nullptr;
    }
    const QRect crop = IsCropActive() ? m_pCropper->GetRect() : QRect();
    const QSize size = IsCropActive() ? crop.size() : m_rcImage.size();
    // An active crop that encloses nothing (say, a preset from a zero-sized window) leaves
    // nothing to send.
    if (size.isEmpty()) {
        return nullptr;
    }
    auto output = std::make_unique<QImage>(size, QImage::Format_ARGB32_Premultiplied);
    if (output->isNull()) {
        return nullptr;
    }
    output->fill(Qt::transparent);
    const QPoint origin = IsCropActive() ? crop.topLeft() : QPoint(0, 0);
    QPainter g(output.get());
    Render(g, true, size.width(), size.height(), origin.x(), origin.y(), addLogo);
    g.end();
    return output;
}
