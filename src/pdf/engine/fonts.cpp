#include "pdf/engine/fonts.hpp"

#include <array>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include <cairo-ft.h>
#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#ifndef VZ_DEJAVU_DIR
#define VZ_DEJAVU_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace vz::pdf::engine {
namespace {

struct FontFile {
  std::string_view name;
  std::string_view file;
};

// Every name the kit and the reports use, and the DejaVu file that draws it.
constexpr std::array<FontFile, 8> kFonts{{
    {"DejaVuSans", "DejaVuSans.ttf"},
    {"DejaVuSans-Bold", "DejaVuSans-Bold.ttf"},
    {"DejaVuSansMono", "DejaVuSansMono.ttf"},
    {"DejaVuSansMono-Bold", "DejaVuSansMono-Bold.ttf"},
    {"Helvetica", "DejaVuSans.ttf"},
    {"Helvetica-Bold", "DejaVuSans-Bold.ttf"},
    {"Courier", "DejaVuSansMono.ttf"},
    {"Courier-Bold", "DejaVuSansMono-Bold.ttf"},
}};

class FontCache {
 public:
  cairo_font_face_t* face(std::string_view name) {
    const FontFile* entry = nullptr;
    for (const auto& f : kFonts)
      if (f.name == name) entry = &f;
    if (entry == nullptr) throw std::invalid_argument(fmt::format("unknown font name '{}'", name));
    std::lock_guard lock(mutex_);
    auto it = faces_.find(entry->file);
    if (it != faces_.end()) return it->second;
    if (library_ == nullptr && FT_Init_FreeType(&library_) != 0)
      throw std::runtime_error("FreeType cannot be initialised");
    const std::string path = fmt::format("{}/{}", VZ_DEJAVU_DIR, entry->file);
    FT_Face ft = nullptr;
    if (FT_New_Face(library_, path.c_str(), 0, &ft) != 0)
      throw std::runtime_error(fmt::format("cannot load the font file {} (fonts-dejavu-core)", path));
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error(fmt::format("cannot use the font file {}", path));
    faces_.emplace(entry->file, face);
    return face;
  }

 private:
  std::mutex mutex_;
  FT_Library library_ = nullptr;
  std::map<std::string_view, cairo_font_face_t*> faces_;
};

}  // namespace

cairo_font_face_t* font_face(std::string_view name) {
  static FontCache cache;
  return cache.face(name);
}

const cairo_font_options_t* font_options() {
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    return o;
  }();
  return options;
}

}  // namespace vz::pdf::engine
