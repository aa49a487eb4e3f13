#pragma once

namespace zandolo::studio::canvas {

/// The canvas never emits a message; the type exists so the window can map it all the same.
struct Message {
  bool operator==(const Message&) const = default;
};

}  // namespace zandolo::studio::canvas
