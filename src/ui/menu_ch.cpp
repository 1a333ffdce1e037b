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
        const CMenuCH::Item* record = m_pMenu->ItemOf(CMenuCH::ActionOf(*item));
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
            widget == m_pMenu && item ? m_pMenu->ItemOf(CMenuCH::ActionOf(*item)) : nullptr;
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
            QImage shown = *picture.m_pBitmap;
            const bool marked = !record.marker.isEmpty();
            if (marked) {
                shown = Greyed(shown);
            }
            if (!record.caption.isEmpty() || marked) {
                shown = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                QPainter captioned(&shown);
                DrawCaption(record, QRect(QPoint(0, 0), rect.size()), captioned);
            }
            // Unscaled, from the item's top-left corner, cut at its edges. A marked item
            // stays fainter than the others, highlighted or not.
            painter.setOpacity(marked ? (selected ? 0.85 : 0.4) : (selected ? 1.0 : 0.5));
            painter.drawImage(rect.topLeft(), shown, QRect(QPoint(0, 0), rect.size()));
        }
        painter.restore();
    }

    // The picture in shades of grey, its transparency kept: the look of an item that is not
    // available as usual.
    static QImage Greyed(const QImage& picture)
    {
        QImage grey = picture.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < grey.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
            for (int x = 0; x < grey.width(); ++x) {
                const int level = qGray(line[x]);
                line[x] = qRgba(level, level, level, qAlpha(line[x]));
            }
        }
        return grey;
    }

    // The name on the picture, in dark letters on the picture's light card: the first line
    // breaks at a space where it can, the second ends in an ellipsis when the name is
    // longer still. A marker takes the second line, in smaller red letters. It fades and
    // shows with the picture, as the names of other targets do.
    static void DrawCaption(const CMenuCH::Item& record, const QRect& item, QPainter& painter)
    {
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        const QFontMetrics metrics(font);
        QFont markerFont = painter.font();
        markerFont.setPixelSize(10);
        const QFontMetrics markerMetrics(markerFont);
        const bool marked = !record.marker.isEmpty();
        const int bandHeight = metrics.height() + 2 + (marked ? markerMetrics.height() : 0);
        QRect area =
            record.captionArea.isEmpty()
                ? QRect(item.left(), item.bottom() + 1 - bandHeight, item.width(), bandHeight)
                : record.captionArea.intersected(item);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(247, 248, 250));
        painter.drawRoundedRect(area, 3, 3);
        area.adjust(2, 0, -2, 0);
        const int width = area.width();
        QStringList lines;
        const QString name = record.caption.simplified();
        const int room = std::max(1, area.height() / metrics.height());
        if (marked) {
            const int top =
                area.top() + (area.height() - metrics.height() - markerMetrics.height()) / 2;
            painter.setFont(font);
            painter.setPen(QColor(31, 39, 51));
            painter.drawText(QRect(area.left(), top, width, metrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(name, Qt::ElideRight, width));
            painter.setFont(markerFont);
            painter.setPen(QColor(176, 32, 24));
            painter.drawText(
                QRect(area.left(), top + metrics.height(), width, markerMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                markerMetrics.elidedText(record.marker, Qt::ElideRight, width));
            return;
        }
        if (metrics.horizontalAdvance(name) <= width || room < 2) {
            lines << metrics.elidedText(name, Qt::ElideRight, width);
        } else {
            qsizetype fits = 0;
            while (fits < name.size() && metrics.horizontalAdvance(name.left(fits + 1)) <= width) {
                ++fits;
            }
            const qsizetype space = name.lastIndexOf(QLatin1Char(' '), fits);
            const qsizetype cut = space > 0 ? space : std::max<qsizetype>(fits, 1);
            lines << name.left(cut)
                  << metrics.elidedText(name.mid(cut).trimmed(), Qt::ElideRight, width);
        }
        painter.setFont(font);
        painter.setPen(QColor(31, 39, 51));
        const int top = area.top() + (area.height() - int(lines.size()) * metrics.height()) / 2;
        for (int i = 0; i < lines.size(); ++i) {
            painter.drawText(
                QRect(area.left(), top + i * metrics.height(), width, metrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
        }
    }

    const CMenuCH* m_pMenu;
};

CMenuCH::CMenuCH(QWidget* parent)
    : QMenu(parent), m_pStyle(std::make_unique<MenuPictureStyle>(this))
{
    // setStyle does not take ownership, so m_pStyle keeps the style alive.
    setStyle(m_pStyle.get());
    setToolTipsVisible(true);
}

CMenuCH::~CMenuCH()
{
    // Back to the application style before the menu's own goes.
    setStyle(nullptr);
}

QAction* CMenuCH::AppendPictureItem(const QString& text, int commandId, const QString& caption,
                                    const QRect& captionArea)
{
    Item record;
    // The size is copied, so changing the menu's item size later affects only items appended after
    // that.
    record.width = m_nItemWidth;
    record.height = m_nItemHeight;
    record.caption = caption;
    record.captionArea = captionArea;
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    record.text = tab < 0 ? text : text.left(tab);
    if (tab >= 0) {
        record.accelerator = text.mid(tab + 1);
    }
    // Truncated after the split at the tab, so an overlong text cannot cost the item its
    // accelerator.
    record.text.truncate(kMaxTextLength);

    // The menu must be the action's parent, because CommandOf finds the menu through it.
    auto* action = new QAction(this);
    action->setText(record.accelerator.isEmpty() ? record.text
                                                 : record.text + '\t' + record.accelerator);
    action->setData(commandId);
    if (!caption.isEmpty()) {
        action->setToolTip(caption);
    }
    // The record goes in before the action is added, since adding can already make the menu
    // measure its items.
    m_items.insert(action, record);
    addAction(action);
    return action;
}

void CMenuCH::MarkItem(QAction* action, const QString& marker)
{
    const auto it = m_items.find(action);
    if (it == m_items.end()) {
        return;
    }
    it->marker = marker;
    action->setToolTip(it->caption.isEmpty() ? marker
                                             : QStringLiteral("%1 (%2)").arg(it->caption, marker));
}

void CMenuCH::RemoveAllItems()
{
    // The loop works on its own list because removeAction changes the menu's.
    const QList<QAction*> entries = actions();
    for (QAction* action : entries) {
        removeAction(action);
        // Only actions with a record were created here and are deleted; others, such as
        // separators, are just taken out of the menu.
        if (m_items.remove(action) > 0) {
            delete action;
        }
    }
}

int CMenuCH::CommandOf(const QAction* action)
{
    // Gives -1 for null, for an action whose parent is not such a menu and for one without a
    // record, so callers can pass whatever action was triggered.
    const auto* menu = action ? qobject_cast<const CMenuCH*>(action->parent()) : nullptr;
    if (!menu || !menu->m_items.contains(action)) {
        return -1;
    }
    return action->data().toInt();
}

const CMenuCH::Item* CMenuCH::ItemOf(const QAction* action) const
{
    // The pointer serves only as a key and is not followed; a null action simply finds no record.
    const auto it = m_items.constFind(action);
    return it == m_items.constEnd() ? nullptr : &it.value();
}

void CMenuCH::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenu::initStyleOption(option, action);
    // The option names its own item, so the style measures and draws the item it is given,
    // whatever order the menu makes its options in.
    option->styleObject = const_cast<QAction*>(action);
}

const QAction* CMenuCH::ActionOf(const QStyleOptionMenuItem& option)
{
    return qobject_cast<const QAction*>(option.styleObject);
}
