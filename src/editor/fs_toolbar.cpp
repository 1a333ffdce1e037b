#include "editor/fs_toolbar.h"

#include "editor/drawing_wnd.h"
#include "editor/model/picture.h"
#include "editor/model/tool.h"
#include "editor/note_edit.h"
#include "platform/shell/open_url.h"
#include "service/service_pages.h"
#include "settings/profile_keys.h"
#include "ui/dialog_controls.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <array>
#include <limits>
#include <optional>

namespace {

// Writes only a value that changed: each write rewrites the profile, and the next capture's
// first read then checks the whole file again.
void StoreInt(Profile& profile, const settings::ProfileValue& value, int number)
{
    if (settings::ReadInt(profile, value, std::numeric_limits<int>::min()) != number) {
        settings::WriteInt(profile, value, number);
    }
}

constexpr int kTemplateFontPoints = 8;
// Template 260: its place relative to the editor and its size, in dialog units.
constexpr QPoint kTemplatePosition(100, 10);
constexpr QSize kTemplateSize(213, 59);
// The strip along the top that holds the cancel, help and settings buttons: where the
// toolbar is grabbed to move it, as by a caption.
constexpr int kCaptionHeight = 21;
// Where the generic project picture has the product's name, right of its badge: the
// project's own name goes there.
constexpr QRect kProjectNameArea(30, 4, 59, 29);

// One colour of the highlighter and the box. Image lists are normal, hot, pressed, checked.
struct ColourRow
{
    int index; // the picture's colour index
    std::array<int, 4> highlighter;
    std::array<int, 4> box;
    std::array<int, 4> dropDown;
    int stored; // the value kept in the profile: the drop-down's normal image
    int menuImage;
    int highlighterCommand;
    int boxCommand;
};

// In the order of the colour menus: black, blue, red, green, yellow.
constexpr std::array<ColourRow, 5> kColours = {{
    {0, {295, 297, 298, 296}, {328, 330, 327, 329}, {348, 350, 347, 349}, 348, 367, 32785, 32790},
    {1, {300, 302, 299, 301}, {332, 334, 331, 333}, {352, 354, 351, 353}, 352, 368, 32786, 32791},
    {2, {308, 310, 307, 309}, {340, 342, 339, 341}, {360, 362, 359, 361}, 360, 370, 32787, 32792},
    {3, {304, 306, 303, 305}, {336, 338, 335, 337}, {356, 358, 355, 357}, 356, 369, 32788, 32793},
    {4, {312, 314, 311, 313}, {344, 346, 343, 345}, {364, 366, 363, 365}, 364, 371, 32789, 32794},
}};

// The row whose stored value this is; any other value is black.
int RowOfStored(int stored)
{
    for (size_t row = 0; row < kColours.size(); ++row) {
        if (kColours[row].stored == stored) {
            return static_cast<int>(row);
        }
    }
    return 0;
}

void SetImages(StyleButton& button, const std::array<int, 4>& ids)
{
    button.SetImages(ids[0], ids[1], ids[2], ids[3]);
}

} // namespace

CFSToolbar::CFSToolbar(CDrawingWnd* canvas, IToolbarHost* host, Profile& profile,
                       ToolbarHosting hosting)
    : QWidget(host ? host->EditorWindow() : nullptr, ToolbarPlacement::Flags(hosting)),
      m_pCanvas(canvas), m_pHost(host), m_units(CDialogUnits::TemplateFont(kTemplateFontPoints)),
      m_profile(profile), m_pPlacement(ToolbarPlacement::Make(hosting, *this, canvas))
{
    setObjectName(QStringLiteral("260"));
    setWindowTitle(QString());
    setFont(CDialogUnits::TemplateFont(kTemplateFontPoints));
    setFixedSize(m_units.Size(kTemplateSize.width(), kTemplateSize.height()));
    // The rounded corners show what lies beneath: see-through where a compositor runs, cut
    // away by the window's shape where none does.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);

    if (m_pHost) {
        AcceleratorTarget& accelerators = m_pHost->Accelerators();
        m_pPreviousWindow = accelerators.Window();
        m_pPreviousTarget = accelerators.Target();
        // A toolbar still waiting to be deleted hands on the target it took over, so that
        // closing this one never gives the keys back to a deleted window.
        if (auto* earlier = dynamic_cast<CFSToolbar*>(m_pPreviousTarget)) {
            m_pPreviousWindow = earlier->m_pPreviousWindow;
            m_pPreviousTarget = earlier->m_pPreviousTarget;
        }
        accelerators.Set(this, this);
    }

    // Template order, which is also the tab order.
    AddButton(m_btnUndo, kIdUndo, 137, 21, 27, 24);
    AddButton(m_btnBox, kIdBox, 41, 21, 27, 24)->setCheckable(true);
    AddButton(m_btnNote, kIdNote, 73, 21, 27, 24)->setCheckable(true);
    AddButton(m_btnHighlighter, kIdHighlighter, 9, 21, 27, 24)->setCheckable(true);
    AddButton(m_btnHighlighterColour, kIdHighlighterColour, 9, 45, 27, 9);
    AddButton(m_btnBoxColour, kIdBoxColour, 41, 45, 27, 9);
    AddButton(m_btnCrop, kIdCrop, 105, 21, 27, 24)->setCheckable(true);
    AddButton(m_btnSend, kIdSend, 173, 21, 27, 24);
    AddButton(m_btnCancel, kIdCancel, 184, 4, 18, 16);
    AddButton(m_btnHelp, kIdHelp, 166, 4, 18, 16);
    AddButton(m_btnSettings, kIdSettings, 148, 4, 18, 16);

    PaintPanel background(rect());
    background.AddImage(kBackgroundImage);
    m_styleBackground.AddPanel(background);
    setMask(Shape());

    m_btnCancel.SetImage(291);
    m_btnHelp.SetImage(294);
    m_btnSettings.SetImage(431);
    m_btnUndo.SetImages(324, 326, 323, 325);
    m_btnNote.SetImages(320, 322, 319, 321);
    m_btnCrop.SetImages(316, 318, 315, 317);
    m_btnSend.SetImages(373, 375, 372, 374);

    m_btnSend.SetTooltipText(QStringLiteral("Send"), true);
    m_btnUndo.SetTooltipText(QStringLiteral("Undo (Ctrl+Z)"), true);
    m_btnNote.SetTooltipText(QStringLiteral("Note (Ctrl+N)"), true);
    m_btnCrop.SetTooltipText(QStringLiteral("Crop (Ctrl+R)"), true);
    m_btnHighlighter.SetTooltipText(QStringLiteral("Highlighter (Ctrl+H)"), true);
    m_btnBox.SetTooltipText(QStringLiteral("Box (Ctrl+B)"), true);
    m_btnCancel.SetTooltipText(QStringLiteral("Cancel"), true);
    m_btnHelp.SetTooltipText(QStringLiteral("Help"), true);
    m_btnSettings.SetTooltipText(QStringLiteral("Settings / Login to website"), true);

    OnCommand(kColours[static_cast<size_t>(
                           RowOfStored(settings::ReadInt(m_profile, settings::kHighlightColour)))]
                  .highlighterCommand);
    OnCommand(kColours[static_cast<size_t>(
                           RowOfStored(settings::ReadInt(m_profile, settings::kBoxColour)))]
                  .boxCommand);

    BuildColourMenu(m_menuHighlighterItems, m_menuHighlighter, m_btnHighlighterColour, true);
    BuildColourMenu(m_menuBoxItems, m_menuBox, m_btnBoxColour, false);

    m_menuProjectItems.m_nStyle = CMenuCH::kPictureStyle;
    m_menuProjectItems.m_nItemWidth = 92;
    m_menuProjectItems.m_nItemHeight = 38;
    m_menuProjectItems.setTitle(QStringLiteral(" "));
    m_menuProjects.addMenu(&m_menuProjectItems);
    m_btnSend.AttachMenu(&m_menuProjects, this);

    // Placed like the template, relative to the editor, unless a place was stored that
    // still shows the toolbar's caption.
    const int left = settings::ReadInt(m_profile, settings::kToolbarLeft);
    const int top = settings::ReadInt(m_profile, settings::kToolbarTop);
    m_pPlacement->Place(left > 0 && top > 0 ? std::optional<QPoint>(QPoint(left, top))
                                            : std::nullopt,
                        QRect(0, 0, width(), m_units.Y(kCaptionHeight)),
                        QPoint(m_units.X(kTemplatePosition.x()), m_units.Y(kTemplatePosition.y())));

    SelectTool(settings::ReadInt(m_profile, settings::kTool));
}

CFSToolbar::~CFSToolbar()
{
    StorePosition();
    ReleaseAccelerators();
}

void CFSToolbar::ReleaseAccelerators()
{
    if (m_pHost && m_pHost->Accelerators().Target() == this) {
        m_pHost->Accelerators().Set(m_pPreviousWindow, m_pPreviousTarget);
    }
}

StyleButton* CFSToolbar::AddButton(StyleButton& button, int id, int x, int y, int w, int h)
{
    button.setParent(this);
    dialog_controls::Place(&button, id, QRect(x, y, w, h), m_units);
    connect(&button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    return &button;
}

void CFSToolbar::BuildColourMenu(CMenuCH& items, QMenu& carrier, StyleButton& dropDown,
                                 bool highlighter)
{
    items.m_nStyle = CMenuCH::kPictureStyle;
    items.m_nItemWidth = 35;
    items.m_nItemHeight = 33;
    for (const ColourRow& row : kColours) {
        items.AppendPictureItem(QString::number(row.menuImage),
                                highlighter ? row.highlighterCommand : row.boxCommand);
    }
    items.setTitle(QStringLiteral(" "));
    carrier.addMenu(&items);
    dropDown.AttachMenu(&carrier, this);
    dropDown.hide();
}

StyleButton* CFSToolbar::Button(int id) const
{
    return dialog_controls::GetDlgItem<StyleButton>(this, id);
}

QRegion CFSToolbar::Shape() const
{
    QImage painted(size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        Style background;
        PaintPanel panel(rect());
        panel.AddImage(kBackgroundImage);
        background.AddPanel(panel);
        background.PaintStyle(painter, rect());
    }
    // What is at least half opaque belongs to the window.
    return QRegion(QBitmap::fromImage(painted.createAlphaMask(Qt::ThresholdAlphaDither)));
}

void CFSToolbar::Show()
{
    show();
    raise();
}

void CFSToolbar::Hide()
{
    hide();
}

void CFSToolbar::Destroy()
{
    close();
}

bool CFSToolbar::OnCommand(int id)
{
    switch (id) {
    case kIdSend:
        return true; // the Send button opens its menu by itself
    case kIdCancel:
        if (m_pHost) {
            m_pHost->OnCancel();
        }
        return true;
    case kIdSettings:
        if (m_pHost) {
            m_pHost->OnLogIntoWebsite();
            m_pHost->OnCancel();
        }
        return true;
    case kIdHelp:
        OpenSupportPage();
        if (m_pHost) {
            m_pHost->OnCancel();
        }
        return true;
    case kIdUndo:
        Undo();
        return true;
    case kIdRedo:
        Redo();
        return true;
    case kIdCopy:
        // Ctrl+C is the send menu's "Copy": the same flattened picture, the same path.
        if (m_pProjects && m_pHost) {
            for (const auto& project : *m_pProjects) {
                if (project && project->m_strName == QLatin1String("Copy")) {
                    m_pHost->SendPicture(project.get());
                    break;
                }
            }
        }
        return true;
    case kIdBox:
        SelectTool(tool::Box);
        return true;
    case kIdNote:
        SelectTool(tool::Note);
        return true;
    case kIdHighlighter:
        SelectTool(tool::Highlighter);
        return true;
    case kIdCrop:
        SelectTool(tool::Crop);
        return true;
    default:
        break;
    }
    for (size_t row = 0; row < kColours.size(); ++row) {
        if (kColours[row].highlighterCommand == id || kColours[row].boxCommand == id) {
            SetColour(kColours[row].highlighterCommand == id, static_cast<int>(row));
            return true;
        }
    }
    if (id >= kFirstProject && id < kFirstProject + kProjectCommands) {
        const size_t index = static_cast<size_t>(id - kFirstProject);
        if (m_pProjects && index < m_pProjects->size() && m_pHost) {
            m_pHost->SendPicture((*m_pProjects)[index].get());
        }
        return true;
    }
    return false;
}

void CFSToolbar::SetColour(bool highlighter, int row)
{
    const ColourRow& colour = kColours[static_cast<size_t>(row)];
    StyleButton& tool = highlighter ? m_btnHighlighter : m_btnBox;
    SetImages(tool, highlighter ? colour.highlighter : colour.box);
    SetImages(highlighter ? m_btnHighlighterColour : m_btnBoxColour, colour.dropDown);
    if (m_pCanvas && m_pCanvas->GetPicture()) {
        CPicture* picture = m_pCanvas->GetPicture();
        (highlighter ? picture->m_nHighlightColour : picture->m_nBoxColour) = colour.index;
        m_pCanvas->LoadToolCursor(picture->m_nTool);
    }
    StoreInt(m_profile, highlighter ? settings::kHighlightColour : settings::kBoxColour,
             colour.stored);
    tool.repaint();
}

void CFSToolbar::SelectTool(int t)
{
    m_btnBox.setChecked(t == tool::Box);
    m_btnNote.setChecked(t == tool::Note);
    m_btnHighlighter.setChecked(t == tool::Highlighter);
    m_btnCrop.setChecked(t == tool::Crop);
    m_btnHighlighter.SetHot(t == tool::Highlighter);
    m_btnNote.SetHot(t == tool::Note);
    m_btnCrop.SetHot(t == tool::Crop);
    m_btnBox.SetHot(t == tool::Box);
    if (m_pCanvas) {
        m_pCanvas->SetTool(t);
    }
    m_btnHighlighterColour.setVisible(t == tool::Highlighter);
    m_btnBoxColour.setVisible(t == tool::Box);
    // Crop and the stamps are never the tool a capture opens with.
    if (t == tool::Highlighter || t == tool::Box || t == tool::Note) {
        StoreInt(m_profile, settings::kTool, t);
    }
}

void CFSToolbar::Undo()
{
    if (!m_pCanvas) {
        return;
    }
    // While a note is being typed (Ctrl+Z reaches the toolbar from the note's edit), the
    // newest markup is that note: removing it would throw away everything typed into it.
    // The key undoes the typing instead; the edit's history starts when the note opens, so
    // the text the note had before stays.
    CNoteEdit* edit = m_pCanvas->NoteEdit();
    if (edit && edit->isVisible() && edit->hasFocus()) {
        edit->undo();
        return;
    }
    m_pCanvas->Undo();
}

void CFSToolbar::Redo()
{
    if (!m_pCanvas) {
        return;
    }
    // As with Undo: while a note is being typed, the key redoes the typing.
    CNoteEdit* edit = m_pCanvas->NoteEdit();
    if (edit && edit->isVisible() && edit->hasFocus()) {
        edit->redo();
        return;
    }
    m_pCanvas->Redo();
}

void CFSToolbar::FillProjectMenu(const ProjectList* projects)
{
    m_pProjects = projects;
    // A second list replaces the first instead of adding to it.
    m_menuProjectItems.RemoveAllItems();
    if (!projects) {
        return;
    }
    int command = kFirstProject;
    for (const auto& project : *projects) {
        const QString name = project ? project->m_strName : QString();
        const int image = ProjectImage(name);
        // Every project of the service shares the product's logo: its name tells them
        // apart.
        if (project && !project->m_bReachable) {
            // A project of the last list that loaded while the service cannot be reached: it
            // still takes a send, which waits or fails as any send to the service would.
            QAction* item = m_menuProjectItems.AppendPictureItem(QString::number(image), command++,
                                                                 name, kProjectNameArea);
            m_menuProjectItems.MarkItem(item, QString::fromLatin1(kUnreachableMarker));
        } else if (image == kGenericProjectImage) {
            m_menuProjectItems.AppendPictureItem(QString::number(image), command++, name,
                                                 kProjectNameArea);
        } else {
            m_menuProjectItems.AppendPictureItem(QString::number(image), command++);
        }
    }
}

int CFSToolbar::ProjectImage(const QString& name)
{
    static const std::pair<const char*, int> kImages[] = {
        {"facebook", 378}, {"picasa", 380}, {"myspace", 379}, {"twitter", 427},
        {"flickr", 384},   {"email", 377},  {"print", 381},   {"save", 376},
    };
    const QString lower = name.toLower();
    for (const auto& [target, image] : kImages) {
        if (lower == QLatin1String(target)) {
            return image;
        }
    }
    return kGenericProjectImage;
}

void CFSToolbar::OpenSupportPage()
{
    shell::OpenUrl(ServicePageUrl(m_profile, ServicePage::Support));
}

void CFSToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_styleBackground.PaintStyle(painter, rect());
}

void CFSToolbar::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (key == Qt::Key_Escape) {
            OnCommand(kIdCancel);
            return;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnCommand(kIdSend); // nothing: the send menu opens from its button only
            return;
        }
    }
    // The program's accelerators, when the toolbar itself has the keyboard; elsewhere in
    // the editor the application's key filter sends them here.
    if (event->modifiers() == Qt::ControlModifier) {
        static const std::pair<int, int> kAccelerators[] = {
            {Qt::Key_B, kIdBox},  {Qt::Key_H, kIdHighlighter}, {Qt::Key_N, kIdNote},
            {Qt::Key_Z, kIdUndo}, {Qt::Key_R, kIdCrop},        {Qt::Key_C, kIdCopy},
            {Qt::Key_Y, kIdRedo},
        };
        for (const auto& [accelerator, command] : kAccelerators) {
            if (key == accelerator) {
                OnCommand(command);
                return;
            }
        }
    }
    if (event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Z) {
        OnCommand(kIdRedo);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CFSToolbar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Grabbed by its background, the toolbar moves as if by a caption.
        m_pPlacement->Grab(*event);
        return;
    }
    QWidget::mousePressEvent(event);
}

void CFSToolbar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pPlacement->Drag(*event)) {
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void CFSToolbar::mouseReleaseEvent(QMouseEvent* event)
{
    m_pPlacement->Release();
    QWidget::mouseReleaseEvent(event);
}

void CFSToolbar::closeEvent(QCloseEvent* event)
{
    StorePosition();
    ReleaseAccelerators();
    QWidget::closeEvent(event);
    deleteLater();
}

void CFSToolbar::StorePosition()
{
    if (m_bPositionStored) {
        return;
    }
    m_bPositionStored = true;
    const QPoint place = m_pPlacement->Position();
    StoreInt(m_profile, settings::kToolbarLeft, place.x());
    StoreInt(m_profile, settings::kToolbarTop, place.y());
}
