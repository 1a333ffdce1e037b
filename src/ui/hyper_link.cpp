/*
 * Turns a label into a clickable link. Until Bind has run, the setters only store their values and
 * the mouse has no effect of its own; Bind captures the fonts, fits the control and applies what
 * was stored. A left press and release inside the control end in the virtual OnClicked, which here
 * follows the link. The hover and visited flags choose the text colour in Redraw, so a changed
 * flag shows only after that call.
 */
#include "ui/hyper_link.h"

#include "platform/shell/open_url.h"
#include "ui/messages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>

namespace {

const QString kCaption = QStringLiteral("Quorvel");

} // namespace

CHyperLink::CHyperLink(IMessages& messages, QWidget* parent) : CHyperLink(messages, {}, parent) {}

CHyperLink::CHyperLink(IMessages& messages, const QString& text, QWidget* parent)
    : QLabel(text, parent), m_messages(messages)
{
    // A QLabel centres its text vertically by default, which would make FitToText keep the middle
    // instead of the top edge.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void CHyperLink::Bind()
{
    // Hover needs every move over the control, not only those with a button down.
    setMouseTracking(true);

    // Address first, then text: each falls back on the other, so neither stays empty unless both
    // were.
    if (m_strURL.isEmpty()) {
        m_strURL = text();
    }
    if (text().isEmpty()) {
        setText(m_strURL);
    }

    // Hovering and leaving switch between these two copies, so a font set on the control later is
    // replaced at the next switch.
    m_StdFont = font();
    m_UnderlineFont = m_StdFont;
    m_UnderlineFont.setUnderline(true);
    // Must come before the calls below: while it is false, FitToText returns early and
    // SetUnderlineMode only stores the mode.
    m_bBound = true;

    FitToText();
    setCursor(Qt::PointingHandCursor);
    SetUnderlineMode(m_nUnderline);
    setToolTip(m_strURL);
}

void CHyperLink::SetLinkUrl(const QString& url)
{
    // The visible text stays as it is; the refit measures that text, not the new address.
    m_strURL = url;
    if (m_bBound) {
        FitToText();
        setToolTip(url);
    }
}

void CHyperLink::SetUnderlineMode(int mode)
{
    m_nUnderline = mode;
    if (m_bBound) {
        setFont(mode == kUnderlineAlways ? m_UnderlineFont : m_StdFont);
        Redraw();
    }
}

void CHyperLink::FitToText()
{
    if (!m_bAdjustToFit || !m_bBound) {
        return;
    }
    const QFontMetrics metrics(m_UnderlineFont);
    const QRect frame = geometry();
    const QRect client = contentsRect();
    // The space between the outer frame and the contents is added back: text 80 wide with 2 pixels
    // of margin on each side gives 84.
    const int width = metrics.horizontalAdvance(text()) + frame.width() - client.width();
    const int height = metrics.height() + frame.height() - client.height();

    // Edges as the window manager of the templates keeps them: right and bottom exclusive.
    int left = frame.left();
    int top = frame.top();
    int right = left + frame.width();
    int bottom = top + frame.height();

    if (alignment() & Qt::AlignVCenter) {
        // Half the difference comes off each edge: going from 20 to 15, diff is 5 and each edge
        // moves by 2, leaving 16. When the text is larger than the control, diff is negative and
        // the control grows both ways.
        const int diff = (bottom - top) - height;
        top += diff / 2;
        bottom -= diff / 2;
    } else {
        bottom = top + height;
    }

    if (alignment() & Qt::AlignHCenter) {
        const int diff = (right - left) - width;
        left += diff / 2;
        right -= diff / 2;
    } else if (alignment() & Qt::AlignRight) {
        // The right edge stays in place here; in the left-aligned case below, the left one does.
        left = right - width;
    } else {
        right = left + width;
    }
    setGeometry(left, top, right - left, bottom - top);
}

void CHyperLink::Redraw()
{
    QPalette colours = palette();
    // Hover takes precedence over visited, so a followed link still reacts to the mouse.
    colours.setColor(QPalette::WindowText, m_bOverControl ? m_crHoverColour
                                           : m_bVisited   ? m_crVisitedColour
                                                          : m_crLinkColour);
    setPalette(colours);
    // The text is drawn over the parent's background; Qt repaints that part of the parent
    // first, so no trace of the previous font stays behind.
    update();
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event)
{
    // Only the first move after entering changes anything. Once FollowLink has cleared the flag,
    // the next move turns the hover look on again.
    if (m_bBound && !m_bOverControl) {
        m_bOverControl = true;
        if (m_nUnderline == kUnderlineHover) {
            setFont(m_UnderlineFont);
        }
        Redraw();
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event)
{
    // Qt tells a widget when the mouse leaves it, so no timer has to watch for that. A click
    // may have cleared "over" already; the hover font still has to go.
    if (m_bBound) {
        m_bOverControl = false;
        if (m_nUnderline != kUnderlineAlways) {
            setFont(m_StdFont);
        }
        Redraw();
    }
    QLabel::leaveEvent(event);
}

void CHyperLink::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button while the left one is held cancels the pending click.
    m_bPressed = m_bBound && event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the control cancels the click, as with a push button.
    const bool clicked = m_bPressed && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    m_bPressed = false;
    QLabel::mouseReleaseEvent(event);
    // The handler runs last, with the press forgotten and QLabel finished, so nothing here touches
    // the link after it returns.
    if (clicked) {
        OnClicked();
    }
}

void CHyperLink::OnClicked()
{
    FollowLink();
}

void CHyperLink::FollowLink()
{
    m_bOverControl = false;
    const int result = OpenLink(m_strURL);
    // A failure leaves the visited flag alone, so an earlier success still counts.
    if (result > 32) {
        m_bVisited = true;
        Redraw();
        return;
    }
    QApplication::beep();
    m_messages.Show(QStringLiteral("Unable to open hyperlink:\n\n") + ErrorReason(result), kCaption,
                    IMessages::Icon::Exclamation, IMessages::Buttons::Ok);
}

int CHyperLink::OpenLink(const QString& url)
{
    // xdg-open already falls back to the browser the user named ($BROWSER) and to the
    // browsers it knows, which is all the second attempt of the Windows shell did.
    return shell::OpenUrl(url);
}

QString CHyperLink::ErrorReason(int result)
{
    switch (result) {
    case shell::kOutOfResources:
        return QStringLiteral("The operating system is out\nof memory or resources.");
    case shell::kFileNotFound:
        return QStringLiteral("The specified file was not found.");
    case shell::kPathNotFound:
        return QStringLiteral("The specified path was not found.");
    case shell::kAccessDenied:
        return QStringLiteral("The operating system denied\naccess to the specified file.");
    case shell::kOutOfMemory:
        return QStringLiteral("There was not enough memory to complete the operation.");
    case shell::kBadFormat:
        return QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
    case shell::kSharingViolation:
        return QStringLiteral("A sharing violation occurred. ");
    case shell::kAssociationIncomplete:
        return QStringLiteral("The filename association is\nincomplete or invalid.");
    case shell::kDdeTimeout:
        return QStringLiteral(
            "The DDE transaction could not\nbe completed because the request timed out.");
    case shell::kDdeFailed:
        return QStringLiteral("The DDE transaction failed.");
    case shell::kDdeBusy:
        return QStringLiteral("The DDE transaction could not\nbe completed because other DDE "
                              "transactions\nwere being processed.");
    case shell::kNoAssociation:
        return QStringLiteral(
            "There is no application associated\nwith the given filename extension.");
    case shell::kDllNotFound:
        return QStringLiteral("The specified dynamic-link library was not found.");
    // A code without a text of its own is shown as its number.
    default:
        return QStringLiteral("Unknown Error (%1) occurred.").arg(result);
    }
}
