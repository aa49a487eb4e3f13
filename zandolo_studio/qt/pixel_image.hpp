#pragma once

#include <QColor>
#include <QImage>

#include "zandolo/canvas/draw_list.hpp"
#include "zandolo/canvas/rasteriser.hpp"

namespace zandolo::studio {

/// The QColor of a canvas colour.
[[nodiscard]] inline QColor to_qcolor(canvas::Colour colour) {
  return QColor::fromRgbF(colour.r, colour.g, colour.b, colour.a);
}

/// A canvas picture as a QImage that borrows its pixels, no copy: valid while `picture` lives
/// unchanged.
[[nodiscard]] inline QImage borrowed_image(const canvas::PixelBuffer& picture) {
  return QImage(reinterpret_cast<const uchar*>(picture.data()), picture.width(), picture.height(),
                qsizetype(picture.stride() * sizeof(std::uint32_t)), QImage::Format_RGBX8888);
}

}  // namespace zandolo::studio
