/*
 * Looks the colour up in a switch whose default also serves index 0.
 */
#include "editor/model/markup_colour.h"

QRgb MarkupColour(int index)
{
    switch (index) {
    case 1:
        return 0x640000FF;
    case 2:
        return 0x64FF0000;
    case 3:
        return 0x6400FF00;
    case 4:
        return 0x64FFFF00;
    default:
        return 0x64000000;
    }
}
