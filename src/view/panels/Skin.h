// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/image.h>

// The skin: colours the windows paint with and the images built into the program
// (resources/skin/NAME.png, drawn by resources/make_skin.py).
namespace skin {

inline wxColour Background() { return wxColour(74, 82, 105); }
inline wxColour TitleTop() { return wxColour(3, 4, 6); }
inline wxColour GradientTop() { return wxColour(90, 98, 123); }    // title bottom and panel top
inline wxColour GradientMiddle() { return wxColour(72, 79, 99); }  // at 0.51 of the height
inline wxColour GradientBottom() { return wxColour(63, 69, 89); }  // from 0.85 of the height
inline wxColour BevelDark() { return wxColour(35, 39, 44); }
inline wxColour BevelLight() { return wxColour(145, 147, 151); }
inline wxColour BorderLight() { return wxColour(194, 196, 198); }
inline wxColour FrameInner() { return wxColour(107, 116, 141); }
inline wxColour PanelText() { return wxColour(209, 213, 223); }

// The embedded image NAME; an invalid image when there is none.
wxImage Image(const char* name);
// The same as a bitmap (with its alpha); wxNullBitmap when there is none.
wxBitmap Bitmap(const char* name);

// The default GUI font at the given size in points.
wxFont GuiFont(int points, bool bold = false);
// The default GUI font at the given size, or, when text would be wider than width with
// it, the largest size down to 6 points (in half points) at which it fits. The skin's
// boxes were measured for a narrow font; a wider system font must not cut texts off.
wxFont FittingGuiFont(wxDC& dc, const wxString& text, int width, int points = 8);

// Paints the main window's background bands into a side panel at parentY of a parent
// whose client height is parentHeight, so that the panel looks transparent: from
// 24 - y to 0.51 ph + 24 - y, then to 0.85 ph + 24 - y, then flat to the panel's bottom.
void PaintPanelBackground(wxDC& dc, const wxSize& panelSize, int parentY, int parentHeight);

}  // namespace skin
