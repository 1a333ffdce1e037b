#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// Converts the dialog units of a dialog template into pixels for the dialog's font, the way
// Windows lays out its templates: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its height. A template laid out this way
// keeps its proportions whatever font the desktop uses.
class CDialogUnits
{
public:
    explicit CDialogUnits(const QFont& font);

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

    int X(int units) const;
    int Y(int units) const;
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }
    // A template rectangle: position and size are converted each on their own.
    QRect Rect(int x, int y, int width, int height) const;
    QRect Rect(const QRect& units) const
    {
        return Rect(units.x(), units.y(), units.width(), units.height());
    }

    // The font that templates name as "MS Shell Dlg": the desktop's own user-interface
    // font, at the template's point size.
    static QFont TemplateFont(int pointSize);

private:
    int m_baseX;
    int m_baseY;
};
