// The design system's accessible interfaces, from one factory: the text
// views and status labels are one static-text element each, named by the
// text as shown (or by the accessible name a screen gave it), with no
// children; buttons (sidebar items among them, valued by their badge and
// selected with their screen) are one button element each, named by their
// label; a banner is one static-text element holding its texts and buttons;
// a table row is one element read as its cells' texts, offering its actions
// by name; a table header is a heading holding its titles; a checkbox is a
// check box valued "off", "on" or "mixed"; separators are none; and a
// plain widget holding them lists only its children that are elements,
// since an icon view is a child widget that is none.
//
// Choice controls: a segmented control is a group named by its label
// holding one button per segment, selected with the selection; a radio card
// is a selectable button read as its texts; switches, setup cards and chips
// are check boxes valued "on" or "off" with a toggle action. A radio dot is
// none.
//
// Progress indicators, stage lists, legend items, toasts, cards and panel
// rows get theirs from MVProgressAccessibility.h through the same factory.
#pragma once

namespace mvdesign {

// Installs the accessibility factory once; the controls call it before
// anything asks for their interfaces.
void installAccessibleInterfaces();

}  // namespace mvdesign
