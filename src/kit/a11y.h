#pragma once
// Exposes the element tree of each window to screen readers through Qt's accessibility interfaces.
namespace kit {
class Window;
void installAccessibility();          // once, when the application starts
void notifyAccessibility(Window& w);  // after each committed frame
}  // namespace kit
class QAccessibleEvent;
namespace kit {
void forgetAccessibility(Window& w);  // before the window's host goes away
// Receives every accessibility event the kit produces, whether or not a screen reader is listening
// (tests; Qt delivers events only while a platform bridge is active). Null removes it.
void setAccessibilityObserver(void (*observer)(QAccessibleEvent*));
}  // namespace kit
