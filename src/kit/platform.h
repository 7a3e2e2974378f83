#pragma once
// What differs by operating system: window frame, backdrop material, title-bar insets, appearance.
#include <functional>
#include <memory>

#include "kit/app.h"
#include "kit/theme.h"

class QWidget;

namespace kit {

class PlatformHooks {
public:
    virtual ~PlatformHooks() = default;
    virtual void configureWindow(QWidget& w, const WindowOptions& o) = 0;  // title bar, frame
    virtual bool applyBackdrop(QWidget& w, Backdrop b, bool dark) = 0;     // true: the backdrop shows
    virtual TitleBarInsets titleBarInsets(const QWidget& w, const WindowOptions& o) = 0;
    virtual bool drawsWindowButtons() const = 0;  // the kit paints minimise, maximise and close
    virtual void watch(std::function<void()> changed) = 0;
    virtual Appearance appearance() = 0;
    virtual bool reducedMotion() = 0;
    virtual bool translucencyAllowed() = 0;
    // A compositor runs, so a translucent window shows what lies below (X11 without one paints black).
    virtual bool compositing() = 0;
};

std::unique_ptr<PlatformHooks> makePlatformHooks();

}  // namespace kit
