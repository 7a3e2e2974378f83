#pragma once
// What draw callbacks paint with. Coordinates are logical pixels in the window; the element's opacity
// and transform are already applied.
#include <vector>

#include "kit/color.h"
#include "kit/geometry.h"

class QPainter;

namespace kit {

class Path {
public:
    struct Command {
        enum Op { Move, Line, Close } op;
        Point p;
    };
    Path& moveTo(Point p) { return push({Command::Move, p}); }
    Path& lineTo(Point p) { return push({Command::Line, p}); }
    Path& close() { return push({Command::Close, {}}); }
    const std::vector<Command>& commands() const { return commands_; }

private:
    Path& push(Command c) {
        commands_.push_back(c);
        return *this;
    }
    std::vector<Command> commands_;
};

class Painter {
public:
    Painter(QPainter& p, float scale, double time) : p_(p), scale_(scale), time_(time) {}
    void fillRect(Rect r, Color c, Corners radius = {});
    void strokeRect(Rect r, float width, Color c, Corners radius = {});  // the stroke stays inside r
    void line(Point a, Point b, float width, Color c);                   // round caps
    void fillPath(const Path& path, Color c);
    void strokePath(const Path& path, float width, Color c);  // round joins
    void fillCircle(Point center, float r, Color c);
    void strokeCircle(Point center, float r, float width, Color c);
    float scale() const { return scale_; }  // device pixels per logical pixel
    double time() const { return time_; }
    QPainter& qt() { return p_; }

private:
    QPainter& p_;
    float scale_;
    double time_;
};

}  // namespace kit
