#include "zandolo/canvas/png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>

namespace zandolo::canvas {

namespace {

// The callbacks run inside libpng, which leaves them by long jump: they allocate nothing and
// let no exception out, and the jump never starts inside a catch handler.
struct Output {
  std::vector<std::byte> bytes;
  char error[128] = {};
};

void append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  const auto* first = reinterpret_cast<const std::byte*>(data);
  bool appended = true;
  try {
    out->bytes.insert(out->bytes.end(), first, first + size);
  } catch (...) {
    appended = false;
  }
  if (!appended) png_error(png, "out of memory");
}

void on_error(png_structp png, png_const_charp message) {
  auto* out = static_cast<Output*>(png_get_error_ptr(png));
  if (out->error[0] == '\0') std::snprintf(out->error, sizeof out->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

}  // namespace

std::expected<std::vector<std::byte>, std::string> encode_png(const PixelBuffer& picture) {
  if (picture.empty()) return std::unexpected(std::string("empty picture"));
  Output out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, on_error, on_warning);
  if (!png) return std::unexpected(std::string("out of memory"));
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected(std::string("out of memory"));
  }
  // libpng reports failures by long jump: nothing with a destructor lives between here and
  // the writes below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(std::string(out.error[0] == '\0' ? "PNG error" : out.error));
  }
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Pixels are red, green, blue and an opaque alpha in memory; the file keeps the first three.
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < picture.height(); ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(picture.row(y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(out.bytes);
}

}  // namespace zandolo::canvas
