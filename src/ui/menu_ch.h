#pragma once

#include <QHash>
#include <QMenu>
#include <memory>

class QProxyStyle;
class QStyleOptionMenuItem;

// A popup menu whose items are pictures: each item shows the PNG image whose id is its
// text, faded to half opacity on light grey while it is not highlighted and at full opacity
// while it is. Keyboard navigation and highlighting are those of any menu; only the items'
// size and drawing are the menu's own.
class CMenuCH : public QMenu
{
    Q_OBJECT

public:
    static constexpr int kPictureStyle = 1;
    static constexpr int kSeparatorHeight = 6;
    static constexpr int kMaxTextLength = 127;
    static constexpr QRgb kUnselectedBackground = 0xFFEBEBEB; // RGB(235, 235, 235)

    // What the menu keeps for each item it appended.
    struct Item
    {
        QString text;        // up to the first tab: the image id for picture items
        QString accelerator; // after the tab; empty without one
        int width = 0;
        int height = 0;
        QString caption;   // a name drawn over the picture; empty for none
        QRect captionArea; // where, in the picture; empty: a band along its bottom
        QString marker;    // a word under the caption for an item that is not as it should be
    };

    explicit CMenuCH(QWidget* parent = nullptr);
    ~CMenuCH() override;

    // Appends an item of the current item size with `commandId` as its data. A text longer
    // than 127 characters before the tab is cut there. A non-empty `caption` is drawn over
    // the picture in `captionArea` (picture coordinates; empty: along the bottom), on two
    // lines at most and cut with an ellipsis, and is the item's tooltip.
    QAction* AppendPictureItem(const QString& text, int commandId,
                               const QString& caption = QString(),
                               const QRect& captionArea = QRect());
    // Marks an item appended here: `marker` is drawn under its caption, in letters of its
    // own, and added to its tooltip, and its picture is greyed. The item stays choosable.
    void MarkItem(QAction* action, const QString& marker);
    // Removes every item.
    void RemoveAllItems();

    // The command id of an item appended here; -1 for any other action.
    static int CommandOf(const QAction* action);
    const Item* ItemOf(const QAction* action) const;

    int m_nStyle = kPictureStyle;
    int m_nItemWidth = 25;
    int m_nItemHeight = 32;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    friend class MenuPictureStyle;

    // The action whose item a style option made by this menu describes; null for any other
    // option.
    static const QAction* ActionOf(const QStyleOptionMenuItem& option);

    QHash<const QAction*, Item> m_items;
    std::unique_ptr<QProxyStyle> m_pStyle;
};
