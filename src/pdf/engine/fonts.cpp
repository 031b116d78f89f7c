#include "pdf/engine/fonts.hpp"

#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include <cairo-ft.h>
#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "support/utf8.hpp"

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

// The index in kFonts of the font name `name`.
std::size_t font_index(std::string_view name) {
  for (std::size_t i = 0; i < kFonts.size(); ++i)
    if (kFonts[i].name == name) return i;
  throw std::invalid_argument(fmt::format("unknown font name '{}'", name));
}

// Why measuring text stopped, from cairo's status.
[[noreturn]] void measuring_failed(cairo_status_t status) {
  throw std::runtime_error(fmt::format("measuring text failed: {}", cairo_status_to_string(status)));
}

// The glyph that draws a character in one face at one size, and its advance, as cairo gives them.
struct GlyphMetrics {
  unsigned long index = 0;
  double advance = 0.0;
};

// One face at one size: the glyph of each character met so far, asked of cairo once. Cairo's text calls
// place each glyph at the previous one's position plus its advance, so sums of these advances are its widths.
class SizedFace {
 public:
  SizedFace(cairo_font_face_t* face, double size) {
    cairo_matrix_t matrix;
    cairo_matrix_t identity;
    cairo_matrix_init_scale(&matrix, size, size);
    cairo_matrix_init_identity(&identity);
    font_ = cairo_scaled_font_create(face, &matrix, &identity, font_options());
    check();
  }
  ~SizedFace() { cairo_scaled_font_destroy(font_); }
  SizedFace(const SizedFace&) = delete;
  SizedFace& operator=(const SizedFace&) = delete;

  // The glyph of `c`, whose UTF-8 form is `utf8`.
  const GlyphMetrics& glyph(char32_t c, std::string_view utf8) {
    if (c < ascii_.size()) {
      if (!ascii_known_[c]) {
        ascii_[c] = measure(utf8);
        ascii_known_[c] = true;
      }
      return ascii_[c];
    }
    auto it = others_.find(c);
    if (it == others_.end()) it = others_.emplace(c, measure(utf8)).first;
    return it->second;
  }

 private:
  GlyphMetrics measure(std::string_view utf8) const {
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    const cairo_status_t status = cairo_scaled_font_text_to_glyphs(
        font_, 0, 0, utf8.data(), static_cast<int>(utf8.size()), &glyphs, &count, nullptr, nullptr, nullptr);
    GlyphMetrics metrics;
    if (status == CAIRO_STATUS_SUCCESS && count == 1) {
      cairo_text_extents_t extents;
      cairo_scaled_font_glyph_extents(font_, glyphs, 1, &extents);
      metrics = {glyphs[0].index, extents.x_advance};
    }
    cairo_glyph_free(glyphs);
    if (status != CAIRO_STATUS_SUCCESS) measuring_failed(status);
    check();
    if (count != 1) throw std::runtime_error("measuring text failed: a character gave no single glyph");
    return metrics;
  }

  void check() const {
    if (const cairo_status_t status = cairo_scaled_font_status(font_); status != CAIRO_STATUS_SUCCESS)
      measuring_failed(status);
  }

  cairo_scaled_font_t* font_ = nullptr;
  std::array<GlyphMetrics, 128> ascii_{};
  std::bitset<128> ascii_known_;
  std::unordered_map<char32_t, GlyphMetrics> others_;
};

// The loaded font files and their glyphs by size: the shared set, whose callers hold the lock of mutex()
// around every use, or a set leased by one thread.
class FontCache {
 public:
  std::mutex& mutex() { return mutex_; }

  const LoadedFace& face(std::size_t font) {
    if (by_font_[font] == nullptr) {
      const std::string_view file = kFonts[font].file;
      by_font_[font] = load(fmt::format("{}/{}", VZ_DEJAVU_DIR, file));
      if (by_font_[font] == nullptr)
        throw std::runtime_error(
            fmt::format("cannot load the font file {}/{} (fonts-dejavu-core)", VZ_DEJAVU_DIR, file));
    }
    return *by_font_[font];
  }

  // The CJK face matching the weight of the font; null when the fonts are not installed.
  const LoadedFace* cjk(std::size_t font) {
    const bool bold = kFonts[font].name.find("Bold") != std::string_view::npos;
    auto& slot = cjk_[bold ? 1 : 0];
    if (!slot)
      slot = load(
          fmt::format("{}/{}", VZ_CJK_FONT_DIR, bold ? "NotoSansCJK-Bold.ttc" : "NotoSansCJK-Regular.ttc"));
    return *slot;
  }

  SizedFace& sized(const LoadedFace& face, double size) {
    auto& entry = sized_[{face.cairo, size}];
    if (!entry) entry = std::make_unique<SizedFace>(face.cairo, size);
    return *entry;
  }

  // Drops the glyphs of every size once many sizes have been met (shrunk titles each bring their own), so a
  // long-lived process does not grow without end. Only between two uses: it invalidates sized faces.
  void trim() {
    if (sized_.size() > kMaxSizes) sized_.clear();
  }

 private:
  static constexpr std::size_t kMaxSizes = 64;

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
  std::array<const LoadedFace*, kFonts.size()> by_font_{};
  std::array<std::optional<const LoadedFace*>, 2> cjk_{};
  std::map<std::pair<cairo_font_face_t*, double>, std::unique_ptr<SizedFace>> sized_;
};

FontCache& cache() {
  static FontCache instance;
  return instance;
}

// The font sets that threads have leased and given back; each set serves one thread at a time. They live
// for the whole process, as the shared one does: cairo may still hold their faces after a drawing is done.
class LeasePool {
 public:
  FontCache* acquire() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return all_.emplace_back(std::make_unique<FontCache>()).get();
    FontCache* set = free_.back();
    free_.pop_back();
    return set;
  }
  void release(FontCache* set) {
    std::lock_guard lock(mutex_);
    free_.push_back(set);
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<FontCache>> all_;
  std::vector<FontCache*> free_;
};

LeasePool& lease_pool() {
  static LeasePool pool;
  return pool;
}

// The set the calling thread has leased, if any.
thread_local FontCache* leased = nullptr;

// Runs `use(fonts)` with the calling thread's font set: its leased one as it is, or the shared one under
// its lock.
template <typename Use>
decltype(auto) with_fonts(Use&& use) {
  if (leased != nullptr) return use(*leased);
  std::lock_guard lock(cache().mutex());
  return use(cache());
}

// Walks `text` as it is drawn in font `font` at `size`, with the set's lock held when it is shared:
// `on_run(face)` where a run of another face starts (the face of the font, or the CJK face for the characters
// the font lacks and the CJK face has), then `on_glyph(metrics, utf8)` for each character the run draws. As
// cairo's text calls end at a NUL character, a run draws nothing from one on. Ill-formed UTF-8 that would be
// drawn throws, as cairo refuses it.
template <typename OnRun, typename OnGlyph>
void walk_text(FontCache& fonts, std::size_t font, double size, std::string_view text, OnRun&& on_run,
               OnGlyph&& on_glyph) {
  fonts.trim();
  const LoadedFace& primary = fonts.face(font);
  SizedFace& primary_glyphs = fonts.sized(primary, size);
  const LoadedFace* cjk = nullptr;
  SizedFace* cjk_glyphs = nullptr;
  const LoadedFace* current = nullptr;
  bool ended = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    std::optional<char32_t> decoded;
    if (static_cast<unsigned char>(text[pos]) < 0x80)
      decoded = static_cast<unsigned char>(text[pos++]);
    else if (!(decoded = support::decode_utf8(text, pos)))
      ++pos;
    const char32_t c = decoded.value_or(U'\uFFFD');
    const LoadedFace* face = &primary;
    if (c > 0x7F && FT_Get_Char_Index(primary.ft, c) == 0) {
      if (cjk == nullptr) cjk = fonts.cjk(font);
      if (cjk != nullptr && FT_Get_Char_Index(cjk->ft, c) != 0) face = cjk;
    }
    if (face != current) {
      current = face;
      ended = false;
      on_run(face->cairo);
    }
    if (ended) continue;
    if (!decoded) measuring_failed(CAIRO_STATUS_INVALID_STRING);
    if (c == 0) {
      ended = true;
      continue;
    }
    if (face != &primary && cjk_glyphs == nullptr) cjk_glyphs = &fonts.sized(*face, size);
    const std::string_view utf8 = text.substr(start, pos - start);
    on_glyph((face == &primary ? primary_glyphs : *cjk_glyphs).glyph(c, utf8), utf8);
  }
}

}  // namespace

FontLease::FontLease() : previous_(leased) { leased = lease_pool().acquire(); }

FontLease::~FontLease() {
  lease_pool().release(leased);
  leased = static_cast<FontCache*>(previous_);
}

cairo_font_face_t* font_face(std::string_view name) {
  const std::size_t font = font_index(name);
  return with_fonts([font](FontCache& fonts) { return fonts.face(font).cairo; });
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

void shape_text(std::string_view text, std::string_view name, double size, ShapedText& out) {
  out.runs.clear();
  out.glyphs.clear();
  const std::size_t font = font_index(name);
  with_fonts([&](FontCache& fonts) {
    walk_text(
        fonts, font, size, text,
        [&out](cairo_font_face_t* face) {
          out.runs.push_back({face, {}, out.glyphs.size(), 0});
        },
        [&out](const GlyphMetrics& glyph, std::string_view utf8) {
          ShapedRun& run = out.runs.back();
          run.utf8 = run.count == 0 ? utf8 : std::string_view(run.utf8.data(), run.utf8.size() + utf8.size());
          ++run.count;
          out.glyphs.push_back({glyph.index, glyph.advance, static_cast<int>(utf8.size())});
        });
  });
}

double text_width(std::string_view text, std::string_view name, double size) {
  const std::size_t font = font_index(name);
  return with_fonts([&](FontCache& fonts) {
    // Summed as cairo sums: each run from zero, then the runs in order.
    double width = 0.0;
    double run = 0.0;
    walk_text(
        fonts, font, size, text,
        [&](cairo_font_face_t*) {
          width += run;
          run = 0.0;
        },
        [&run](const GlyphMetrics& glyph, std::string_view) { run += glyph.advance; });
    return width + run;
  });
}

}  // namespace vz::pdf::engine

#if defined(__SANITIZE_ADDRESS__)
// Cairo 1.16 leaks one small array each time it subsets an OpenType (CFF) font such as Noto Sans CJK
// while finishing a PDF; the memory is cairo's own, so the leak checker is told to pass over it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcairo.so\n"; }  // NOLINT
#endif
