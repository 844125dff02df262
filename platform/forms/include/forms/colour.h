#pragma once
// Colours as the program writes them: 0x00BBGGRR for a plain colour, 0x800000nn for the
// system colour nn, which follows the desktop's palette.
#include <cstdint>

#include <QColor>
#include <QPalette>

class QWidget;

namespace forms {

using Colour = std::int32_t;

// The system colours the program names.
inline constexpr Colour vbButtonFace = static_cast<Colour>(0x8000000F);
inline constexpr Colour vbButtonShadow = static_cast<Colour>(0x80000010);
inline constexpr Colour vbButtonText = static_cast<Colour>(0x80000012);
inline constexpr Colour vbGrayText = static_cast<Colour>(0x80000011);
inline constexpr Colour vb3DHighlight = static_cast<Colour>(0x80000014);
inline constexpr Colour vb3DDKShadow = static_cast<Colour>(0x80000015);
inline constexpr Colour vb3DLight = static_cast<Colour>(0x80000016);
inline constexpr Colour vbWindowBackground = static_cast<Colour>(0x80000005);
inline constexpr Colour vbWindowText = static_cast<Colour>(0x80000008);
inline constexpr Colour vbBlack = 0x000000;
inline constexpr Colour vbWhite = 0xFFFFFF;

constexpr bool isSystemColour(Colour c) { return (static_cast<std::uint32_t>(c) & 0xFF000000u) == 0x80000000u; }

// Builds a plain colour from its parts, as RGB() does.
constexpr Colour rgb(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }

// The palette role that stands for a system colour index (button face → Button, and so on).
QPalette::ColorRole paletteRole(int systemIndex);

// The colour to paint with; system colours are read from the application's palette.
QColor toQColor(Colour c);

// The plain colour of a QColor (alpha dropped).
Colour fromQColor(const QColor& c);

// The colour of text drawn on the back colour c. A system colour has its partner in the
// palette (button face: button text); a colour the program fixes gets black or white,
// whichever reads better on it, so that it reads the same on any desktop palette.
QColor textOn(Colour c);
// Gives a widget the back colour c, filled behind it, and the text colour that goes with it
// (a button also its face, its box and their texts).
void setBackAndText(QWidget* w, Colour c);
// Gives a container the fixed back colour c, and fields and texts that go with it: a style
// may draw a caption in the text colour of a field, so both text colours pair with the back
// and with the fields. Buttons keep the desktop's faces and their texts (a style may draw a
// face of its own and take only the text from the palette), chosen rows the desktop's pair.
void setFixedLook(QWidget* container, Colour c);

}  // namespace forms
