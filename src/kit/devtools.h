#pragma once
// The developer overlay: element outlines, the hovered element's details and frame timings.
#include <cstdint>
#include <vector>

class QPainter;

namespace kit {
class Scene;
struct Node;
void paintDevTools(QPainter& qp, Scene& scene, const std::vector<Node>& nodes, const std::vector<std::uint32_t>& order);
}  // namespace kit
