// The two motions a widget can be given, both driven by the process's one
// animation driver (MVAnimationDriver.h) and both still under reduce motion
// or static animations.
#pragma once

class QWidget;

namespace mvdesign {

// The widget stands for content still loading: it pulses between opacity
// 0.5 and 1 over 1.4 seconds, by the frame time, so every skeleton on
// screen pulses together. Still (fully opaque) under reduce motion or
// static animations, and then it asks for no frames.
void mvSkeletonPulse(QWidget* view);

// The widget is a sheet shown inside its window: each time it shows it
// fades in from nothing while moving 14 pixels down into its place, ease-out
// over 0.18 seconds; it leaves at once. Under reduce motion or static
// animations it shows at once. The fade goes into the widget's one effect,
// together with the shadow `mvShadow` may have given it. Controls outside
// the sheet lose their focus rings while it shows.
void mvSheetEntrance(QWidget* sheet);

}  // namespace mvdesign
