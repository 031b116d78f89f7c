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

#include "support/text.hpp"

#ifndef VZ_DEJAVU_DIR
#define VZ_DEJAVU_DIR "/usr/share/fonts/truetype/dejavu"
#endif
#ifndef VZ_CJK_FONT_DIR
#define VZ_CJK_FONT_DIR "/usr/share/fonts/opentype/noto"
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

struct LoadedFace {
  cairo_font_face_t* cairo = nullptr;
  FT_Face ft = nullptr;
};

class FontCache {
 public:
  const LoadedFace& face(std::string_view name) {
    const FontFile* entry = nullptr;
    for (const auto& f : kFonts)
      if (f.name == name) entry = &f;
    if (entry == nullptr) throw std::invalid_argument(fmt::format("unknown font name '{}'", name));
    std::lock_guard lock(mutex_);
    const auto* loaded = load(fmt::format("{}/{}", VZ_DEJAVU_DIR, entry->file));
    if (loaded == nullptr)
      throw std::runtime_error(
          fmt::format("cannot load the font file {}/{} (fonts-dejavu-core)", VZ_DEJAVU_DIR, entry->file));
    return *loaded;
  }

  // The CJK face matching the weight of `name`; null when the fonts are not installed.
  const LoadedFace* cjk(std::string_view name) {
    const bool bold = name.find("Bold") != std::string_view::npos;
    std::lock_guard lock(mutex_);
    return load(
        fmt::format("{}/{}", VZ_CJK_FONT_DIR, bold ? "NotoSansCJK-Bold.ttc" : "NotoSansCJK-Regular.ttc"));
  }

  bool has_glyph(const LoadedFace& face, char32_t c) {
    std::lock_guard lock(mutex_);
    return FT_Get_Char_Index(face.ft, c) != 0;
  }

 private:
  // Loads a font file once; null when it cannot be read (remembered, so it is tried once).
  const LoadedFace* load(const std::string& path) {
    if (const auto it = faces_.find(path); it != faces_.end())
      return it->second.cairo ? &it->second : nullptr;
    if (library_ == nullptr && FT_Init_FreeType(&library_) != 0)
      throw std::runtime_error("FreeType cannot be initialised");
    LoadedFace loaded;
    if (FT_New_Face(library_, path.c_str(), 0, &loaded.ft) == 0) {
      loaded.cairo = cairo_ft_font_face_create_for_ft_face(loaded.ft, 0);
      if (cairo_font_face_status(loaded.cairo) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(fmt::format("cannot use the font file {}", path));
    }
    const auto& stored = faces_.emplace(path, loaded).first->second;
    return stored.cairo ? &stored : nullptr;
  }

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  std::map<std::string, LoadedFace, std::less<>> faces_;
};

FontCache& cache() {
  static FontCache instance;
  return instance;
}

bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

cairo_font_face_t* font_face(std::string_view name) { return cache().face(name).cairo; }

const cairo_font_options_t* font_options() {
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    return o;
  }();
  return options;
}

std::vector<FontRun> font_runs(std::string_view name, std::string_view text) {
  const LoadedFace& primary = cache().face(name);
  if (is_ascii(text)) return {{primary.cairo, std::string(text)}};
  const LoadedFace* cjk = cache().cjk(name);
  std::vector<FontRun> runs;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = support::py::next_code_point(text, pos);
    const bool fallback =
        cjk != nullptr && c > 0x7F && !cache().has_glyph(primary, c) && cache().has_glyph(*cjk, c);
    cairo_font_face_t* face = fallback ? cjk->cairo : primary.cairo;
    if (runs.empty() || runs.back().face != face) runs.push_back({face, {}});
    runs.back().text.append(text.substr(start, pos - start));
  }
  return runs;
}

double text_width(std::string_view text, std::string_view name, double size) {
  cairo_matrix_t matrix;
  cairo_matrix_t identity;
  cairo_matrix_init_scale(&matrix, size, size);
  cairo_matrix_init_identity(&identity);
  double width = 0.0;
  for (const auto& run : font_runs(name, text)) {
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(run.face, &matrix, &identity, font_options());
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(scaled, run.text.c_str(), &extents);
    const cairo_status_t status = cairo_scaled_font_status(scaled);
    cairo_scaled_font_destroy(scaled);
    if (status != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error(fmt::format("measuring text failed: {}", cairo_status_to_string(status)));
    width += extents.x_advance;
  }
  return width;
}

}  // namespace vz::pdf::engine

#if defined(__SANITIZE_ADDRESS__)
// Cairo 1.16 leaks one small array each time it subsets an OpenType (CFF) font such as Noto Sans CJK
// while finishing a PDF; the memory is cairo's own, so the leak checker is told to pass over it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcairo.so\n"; }  // NOLINT
#endif
