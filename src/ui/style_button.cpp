/*
 * A push button that paints itself from Style objects, opens a drop-down and times its own
 * tooltip. SetImages or SetImage rebuilds the state looks and the background at the button's
 * current size, so the size has to be set first; paintEvent then picks one look and paints it over
 * the background. Entering the button starts the tooltip timer, and leaving or pressing stops it.
 * A click opens the attached menu's first submenu and queues the chosen command for the owner,
 * which must stay alive until then.
 */
#include "ui/style_button.h"

#include "ui/command_target.h"

#include <QAction>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

StyleButton::StyleButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setAutoDefault(false);
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(kTooltipDelay);
    connect(&m_tipTimer, &QTimer::timeout, this, &StyleButton::ShowTooltip);
    connect(this, &QAbstractButton::clicked, this, &StyleButton::OnClicked);
}

StyleButton::~StyleButton()
{
    // The tooltip window is shared by the whole application, so it is hidden only while the mouse
    // is on this button.
    if (QToolTip::isVisible() && m_bTracking) {
        QToolTip::hideText();
    }
}

void StyleButton::ClearStyles()
{
    for (Style* style :
         {&m_styleBack, &m_styleNormal, &m_styleHot, &m_stylePressed, &m_styleChecked}) {
        style->Clear();
    }
    m_pCurStyle = nullptr;
}

// Call after ClearStyles, which empties this style too; otherwise a second panel would be added.
void StyleButton::AddBackground()
{
    // A blank panel: its first painting keeps a copy of what lies under the button.
    PaintPanel back(rect());
    back.AddBlankLayer();
    m_styleBack.AddPanel(back);
}

void StyleButton::SetImages(int normalId, int hotId, int pressedId, int checkedId)
{
    ClearStyles();
    const std::pair<Style*, int> looks[] = {{&m_styleNormal, normalId},
                                            {&m_styleHot, hotId},
                                            {&m_stylePressed, pressedId},
                                            {&m_styleChecked, checkedId}};
    for (const auto& [style, id] : looks) {
        PaintPanel panel(rect());
        panel.AddImage(id);
        style->AddPanel(panel);
    }
    AddBackground();
    update();
}

void StyleButton::SetImage(int id)
{
    ClearStyles();
    // With a 40 by 40 image on a button of that size, the offset of 1 moves the picture past the
    // panel's edge, where the clip drops its last row and column.
    const struct
    {
        Style* style;
        int effect;
        int offset;
    } looks[] = {{&m_styleNormal, ImageSpec::kNone, 0},
                 {&m_stylePressed, ImageSpec::kNone, 1},
                 {&m_styleHot, ImageSpec::kBrighter, 0},
                 {&m_styleChecked, ImageSpec::kGrey, 0}};
    for (const auto& look : looks) {
        PaintPanel panel(rect());
        panel.AddImage(id, look.effect, look.offset, look.offset);
        look.style->AddPanel(panel);
    }
    AddBackground();
    update();
}

void StyleButton::SetTooltipText(const QString& text, bool activate)
{
    // The old text and its active flag both stay, so a tip is silenced by passing some text with
    // activate false.
    if (text.isEmpty()) {
        return;
    }
    m_strTip = text;
    m_bTipActive = activate;
}

void StyleButton::AttachMenu(QMenu* menu, ICommandTarget* owner)
{
    m_hDropMenu = menu;
    m_hMenuOwner = owner;
    update();
}

void StyleButton::SetHot(bool hot)
{
    m_bHot = hot;
    update();
}

bool StyleButton::event(QEvent* event)
{
    // The tooltip keeps its own delay instead of the style's.
    if (event->type() == QEvent::ToolTip) {
        return true;
    }
    return QPushButton::event(event);
}

void StyleButton::paintEvent(QPaintEvent*)
{
    // Checked wins over pressed, and pressed over mouse over: a checked button under the mouse
    // keeps its checked look.
    Style* chosen = isChecked() ? &m_styleChecked
                    : isDown()  ? &m_stylePressed
                    : m_bHot    ? &m_styleHot
                                : &m_styleNormal;
    m_pCurStyle = chosen;
    QPainter painter(this);
    const QRect client = rect();
    m_styleBack.PaintStyle(painter, client);
    chosen->PaintStyle(painter, client);
}

void StyleButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    m_bTracking = true;
    SetHot(true);
    if (m_bTipActive && !m_strTip.isEmpty()) {
        m_tipTimer.start();
    }
}

void StyleButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    m_bTracking = false;
    m_tipTimer.stop();
    if (QToolTip::isVisible() && QToolTip::text() == m_strTip) {
        QToolTip::hideText();
    }
    SetHot(false);
}

void StyleButton::mousePressEvent(QMouseEvent* event)
{
    // A click puts the tooltip away, as it does with any tooltip.
    m_tipTimer.stop();
    if (QToolTip::isVisible() && QToolTip::text() == m_strTip) {
        QToolTip::hideText();
    }
    QPushButton::mousePressEvent(event);
}

void StyleButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like the first: two quick clicks are
    // two clicks.
    mousePressEvent(event);
}

void StyleButton::ShowTooltip()
{
    if (m_bTracking && m_bTipActive && !m_strTip.isEmpty()) {
        QToolTip::showText(mapToGlobal(QPoint(0, height())), m_strTip, this, rect(),
                           kTooltipDuration);
    }
}

void StyleButton::OnClicked()
{
    if (!m_hDropMenu) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QList<QAction*> entries = m_hDropMenu->actions();
    QMenu* popup = entries.isEmpty() ? nullptr : entries.first()->menu();
    if (!popup) {
        return;
    }
    update();
    // exec blocks until the popup closes and returns null when nothing was chosen. The extra pixel
    // is needed because bottomLeft lies inside the button: a height of 30 gives y 29, so the popup
    // starts at 30.
    QAction* chosen = popup->exec(mapToGlobal(rect().bottomLeft() + QPoint(0, 1)));
    update();
    if (!chosen || !m_hMenuOwner) {
        return;
    }
    bool isNumber = false;
    const int command = chosen->data().toInt(&isNumber);
    // Entries whose data is not a number send nothing; 0 is a valid command.
    if (!isNumber) {
        return;
    }
    // Posted, as a menu command is: it runs once the click has been handled.
    ICommandTarget* owner = m_hMenuOwner;
    // With the button as context, the call is dropped if the button is destroyed first. The owner
    // was copied, so a later AttachMenu does not redirect it.
    QMetaObject::invokeMethod(
        this, [owner, command] { owner->OnCommand(command); }, Qt::QueuedConnection);
}
