#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class IMessages;

// A static text that behaves like a link on a web page: blue text, underlined while the mouse
// is over it (or always, or never), a hand cursor, the address as its tooltip, another colour
// once it has been followed, and a click that opens the address in the user's browser.
//
// A dialog creates it like the static control of its template (text, font, alignment,
// rectangle) and then calls Bind(), which turns it into a link. Like a static control it is
// aligned top left unless told otherwise.
class CHyperLink : public QLabel
{
    Q_OBJECT

public:
    enum UnderlineMode
    {
        kUnderlineHover = -1,
        kUnderlineNever = 0,
        kUnderlineAlways = 1
    };

    // `messages` shows the box for an address that cannot be opened; it must outlive the link.
    explicit CHyperLink(IMessages& messages, QWidget* parent = nullptr);
    CHyperLink(IMessages& messages, const QString& text, QWidget* parent = nullptr);

    // Makes the control a link. An empty address becomes the control's text and an empty text
    // the address; the control is then fitted to its text. Call once, after the control has
    // its text, font, alignment and rectangle.
    void Bind();
    bool IsBound() const { return m_bBound; }

    void SetLinkUrl(const QString& url);
    QString GetLinkUrl() const { return m_strURL; }
    void SetUnderlineMode(int mode);
    int GetUnderlineMode() const { return m_nUnderline; }

    bool IsOver() const { return m_bOverControl; }
    bool IsVisited() const { return m_bVisited; }

    // What a click on a plain link does: open the address; mark the link visited when that
    // worked, or beep and show why it did not.
    void FollowLink();

    // Opens the address; the shell's result (above 32 when it opened).
    static int OpenLink(const QString& url);
    // The reason shown for a result of OpenLink that is 32 or below.
    static QString ErrorReason(int result);

protected:
    // A click on the link.
    virtual void OnClicked();

    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FitToText();
    void Redraw();

    IMessages& m_messages;

    QColor m_crLinkColour{0, 0, 150};
    QColor m_crVisitedColour{0, 0, 150};
    QColor m_crHoverColour{100, 100, 200};
    bool m_bOverControl = false;
    bool m_bVisited = false;
    int m_nUnderline = kUnderlineHover;
    bool m_bAdjustToFit = true;
    QString m_strURL;
    QFont m_UnderlineFont;
    QFont m_StdFont;

    bool m_bBound = false;
    bool m_bPressed = false;
};
