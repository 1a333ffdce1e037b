#pragma once

#include "ui/style.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

class ICommandTarget;
class QMenu;

// A button drawn entirely from images: one per state (normal, mouse over, pressed,
// checked), over a copy of what lies beneath it. It may carry a tooltip, shown after the
// mouse has rested on it for two seconds, and a drop-down menu that opens at its
// bottom-left corner and sends the chosen command to its owner.
class StyleButton : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int kTooltipDelay = 2000;         // ms before the tooltip shows
    static constexpr int kTooltipDuration = 10 * 2000; // ms it stays, as Windows' automatic delay

    explicit StyleButton(QWidget* parent = nullptr);
    ~StyleButton() override;

    // The four-image look, one image per state.
    void SetImages(int normalId, int hotId, int pressedId, int checkedId);
    // The look made from one image: pressed shifted by a pixel right and down, mouse over
    // brighter, checked grey.
    void SetImage(int id);
    // An empty text changes nothing.
    void SetTooltipText(const QString& text, bool activate = true);
    // The menu's first submenu becomes the button's drop-down; choices go to `owner` as
    // commands. The menu stays the caller's; a null menu detaches.
    void AttachMenu(QMenu* menu, ICommandTarget* owner);

    bool IsHot() const { return m_bHot; }
    void SetHot(bool hot);
    QString TooltipText() const { return m_strTip; }
    // The state style chosen by the last paint.
    const Style* CurrentStyle() const { return m_pCurStyle; }
    const Style& NormalStyle() const { return m_styleNormal; }
    const Style& HotStyle() const { return m_styleHot; }
    const Style& PressedStyle() const { return m_stylePressed; }
    const Style& CheckedStyle() const { return m_styleChecked; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ClearStyles();
    void AddBackground();
    void OnClicked();
    void ShowTooltip();

    bool m_bHot = false;
    bool m_bTracking = false;
    QPointer<QMenu> m_hDropMenu;
    ICommandTarget* m_hMenuOwner = nullptr;
    QString m_strTip;
    bool m_bTipActive = false;
    QTimer m_tipTimer;
    Style m_styleBack;
    const Style* m_pCurStyle = nullptr;
    Style m_styleNormal;
    Style m_styleHot;
    Style m_stylePressed;
    Style m_styleChecked;
};
