#pragma once
// Exposes the element tree of each window to screen readers through Qt's accessibility interfaces.
namespace kit {
class Window;
void installAccessibility();          // once, when the application starts
void notifyAccessibility(Window& w);  // after each committed frame
}  // namespace kit
namespace kit {
void forgetAccessibility(Window& w);  // before the window's host goes away
}  // namespace kit
