#pragma once
#include <cstdint>

namespace kit {

// Why a frame was asked for. The program's own requests (a posted update, a timer's step, an
// animation, a follow-up of the last frame) are told apart from input and from the window system
// (shown, resized, exposed, focus, scale), so that a redraw of an idle window can be traced to its source.
enum class FrameCause : std::uint8_t { Update, Timer, Animation, FollowUp, Input, WindowSystem };
inline constexpr int frameCauseCount = 6;
const char* frameCauseName(FrameCause c);
inline bool programCause(FrameCause c) { return c <= FrameCause::FollowUp; }

}  // namespace kit
