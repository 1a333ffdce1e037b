#include "ui/menu_ch.h"

#include "ui/gresource.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

// Measures and draws the picture items of one menu; everything else (the panel, the
// frame, separators' drawing, keyboard handling) stays the application style's.
class MenuPictureStyle : public QProxyStyle
{
public:
    explicit MenuPictureStyle(const CMenuCH* menu) : m_pMenu(menu) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || !item || widget != m_pMenu) {
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        }
        const CMenuCH::Item* record = m_pMenu->ItemOf(m_pMenu->m_pStyledAction);
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            return {record ? record->width : size.width(), CMenuCH::kSeparatorHeight};
        }
        if (!record) {
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        }
        return {record->width, record->height};
    }

    // A frame of its own around the items, so the style's border never covers a picture.
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_MenuPanelWidth && widget == m_pMenu ? std::max(value, 1) : value;
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        const CMenuCH::Item* record =
            widget == m_pMenu ? m_pMenu->ItemOf(m_pMenu->m_pStyledAction) : nullptr;
        if (element != CE_MenuItem || !item || !record ||
            item->menuItemType == QStyleOptionMenuItem::Separator ||
            m_pMenu->m_nStyle != CMenuCH::kPictureStyle) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        DrawPicture(*record, item->rect, (item->state & State_Selected) != 0, *painter);
    }

private:
    static void DrawPicture(const CMenuCH::Item& record, const QRect& rect, bool selected,
                            QPainter& painter)
    {
        painter.save();
        painter.setClipRect(rect);
        if (!selected) {
            painter.fillRect(rect, QColor::fromRgba(CMenuCH::kUnselectedBackground));
        }
        bool isNumber = false;
        const int id = record.text.toInt(&isNumber);
        GResource picture;
        if (isNumber && picture.Load(id & 0xFFFF, QStringLiteral("PNG"))) {
            // Unscaled, from the item's top-left corner, cut at its edges.
            painter.setOpacity(selected ? 1.0 : 0.5);
            painter.drawImage(rect.topLeft(), *picture.m_pBitmap, QRect(QPoint(0, 0), rect.size()));
            painter.setOpacity(1.0);
        }
        if (!record.caption.isEmpty()) {
            DrawCaption(record.caption, rect, painter);
        }
        painter.restore();
    }

    // A band over the picture's lower part with the name in dark letters, cut with an
    // ellipsis when it is longer than the item is wide.
    static void DrawCaption(const QString& caption, const QRect& rect, QPainter& painter)
    {
        QFont font = painter.font();
        font.setPixelSize(std::max(9, rect.height() / 3));
        font.setBold(true);
        const QFontMetrics metrics(font);
        const int bandHeight = metrics.height() + 2;
        const QRect band(rect.left(), rect.bottom() + 1 - bandHeight, rect.width(), bandHeight);
        painter.fillRect(band, QColor(255, 255, 255, 225));
        const QRect textArea = band.adjusted(3, 0, -3, 0);
        painter.setFont(font);
        painter.setPen(QColor(24, 24, 24));
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(caption, Qt::ElideRight, textArea.width()));
    }

    const CMenuCH* m_pMenu;
};

CMenuCH::CMenuCH(QWidget* parent)
    : QMenu(parent), m_pStyle(std::make_unique<MenuPictureStyle>(this))
{
    setStyle(m_pStyle.get());
    setToolTipsVisible(true);
}

CMenuCH::~CMenuCH()
{
    // Back to the application style before the menu's own goes.
    setStyle(nullptr);
}

QAction* CMenuCH::AppendPictureItem(const QString& text, int commandId, const QString& caption)
{
    Item record;
    record.width = m_nItemWidth;
    record.height = m_nItemHeight;
    record.caption = caption;
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    record.text = tab < 0 ? text : text.left(tab);
    if (tab >= 0) {
        record.accelerator = text.mid(tab + 1);
    }
    record.text.truncate(kMaxTextLength);

    auto* action = new QAction(this);
    action->setText(record.accelerator.isEmpty() ? record.text
                                                 : record.text + '\t' + record.accelerator);
    action->setData(commandId);
    if (!caption.isEmpty()) {
        action->setToolTip(caption);
    }
    m_items.insert(action, record);
    addAction(action);
    return action;
}

void CMenuCH::RemoveAllItems()
{
    const QList<QAction*> entries = actions();
    for (QAction* action : entries) {
        removeAction(action);
        if (m_items.remove(action) > 0) {
            delete action;
        }
    }
}

int CMenuCH::CommandOf(const QAction* action)
{
    const auto* menu = action ? qobject_cast<const CMenuCH*>(action->parent()) : nullptr;
    if (!menu || !menu->m_items.contains(action)) {
        return -1;
    }
    return action->data().toInt();
}

const CMenuCH::Item* CMenuCH::ItemOf(const QAction* action) const
{
    const auto it = m_items.constFind(action);
    return it == m_items.constEnd() ? nullptr : &it.value();
}

void CMenuCH::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenu::initStyleOption(option, action);
    m_pStyledAction = action;
}
