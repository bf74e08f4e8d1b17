/*
 * Builds a private fontconfig configuration from the listed font files that exist, makes it
 * current, and gives each thread a Pango context bound to it. A thread's first threadTextContext()
 * call constructs its ThreadText, which runs the installation if nothing has done so yet.
 * installPrivateFonts() reports the same stored outcome, so a failure is remembered and not
 * retried.
 */
#include "ui/fonts.h"

#include "ui/asset_location.h"
#include "ui/cairo_handles.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <filesystem>
#include <mutex>
#include <string_view>

namespace tessary::ui {
namespace {

constexpr const char* kNotoDirectory = "/usr/share/fonts/truetype/noto/";
constexpr const char* kNotoOpenTypeDirectory = "/usr/share/fonts/opentype/noto/";
constexpr const char* kInterDirectory = "/usr/share/fonts/opentype/inter/";

// Scripts in use today; the historic ones of the Noto collection are left out to keep the
// start-up scan short.
constexpr const char* kNotoScripts[] = {
    "",         "Arabic",   "Hebrew",  "Armenian", "Bengali", "Devanagari", "Ethiopic", "Georgian",
    "Gujarati", "Gurmukhi", "Kannada", "Khmer",    "Lao",     "Malayalam",  "Myanmar",  "Oriya",
    "Sinhala",  "Tamil",    "Telugu",  "Thaana",   "Thai",    "Symbols",    "Symbols2", "Math",
};

std::vector<std::string> existingFontFiles() {
  std::vector<std::string> candidates;
  for (const char* weight : {"Regular", "Medium", "SemiBold", "Bold"}) {
    candidates.push_back(std::string(kInterDirectory) + "Inter-" + weight + ".otf");
  }
  // The empty script stands for the base family: "" gives NotoSans-Regular.ttf, "Thai" gives
  // NotoSansThai-Regular.ttf.
  for (const char* script : kNotoScripts) {
    for (const char* weight : {"Regular", "Bold"}) {
      candidates.push_back(std::string(kNotoDirectory) + "NotoSans" + script + "-" + weight +
                           ".ttf");
    }
  }
  candidates.push_back(std::string(kNotoOpenTypeDirectory) + "NotoSansCJK-Regular.ttc");
  candidates.push_back(std::string(kNotoOpenTypeDirectory) + "NotoSansCJK-Bold.ttc");
  candidates.push_back(std::string(kNotoDirectory) + "NotoColorEmoji.ttf");

  std::vector<std::string> existing;
  // Passing an error code keeps the check from throwing; a path that cannot be examined counts as
  // absent.
  std::error_code error;
  for (std::string& path : candidates) {
    if (std::filesystem::is_regular_file(path, error))
      existing.push_back(std::move(path));
  }
  return existing;
}

// Either config is set and failure is empty, or config is null and failure says why.
struct Installation {
  FcConfig* config = nullptr;  // owned for the life of the process
  std::string failure;
};

// Fit for element text only: quotes pass through unchanged, so the result must not be put inside
// an attribute.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// The font folders are read through the system's font caches (fc-cache ran when the packages
// were installed), so start-up does not scan the large CJK collections; only the chosen files
// are accepted from those folders.
std::string configuration(const std::vector<std::string>& files) {
  std::string xml = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
  for (const char* folder : {kInterDirectory, kNotoDirectory, kNotoOpenTypeDirectory}) {
    xml += "  <dir>" + escaped(folder) + "</dir>\n";
  }
  xml += "  <cachedir>/var/cache/fontconfig</cachedir>\n";
  xml += "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n";
  xml += "  <selectfont>\n    <acceptfont>\n";
  for (const std::string& file : files)
    xml += "      <glob>" + escaped(file) + "</glob>\n";
  // Fontconfig lets an accept pattern win over a reject pattern, so the listed files pass and the
  // "*" drops everything else in the folders.
  xml += "    </acceptfont>\n    <rejectfont><glob>*</glob></rejectfont>\n  </selectfont>\n";
  // With ignore_missing="no" an absent fonts.conf fails the parse, which install() then reports.
  xml += "  <include ignore_missing=\"no\">" +
         escaped((assetsFolder() / "fonts" / "fonts.conf").string()) +
         "</include>\n</fontconfig>\n";
  return xml;
}

Installation install() {
  const std::vector<std::string>& files = privateFontFiles();
  if (files.empty()) {
    return {nullptr, "none of the widget's fonts is installed (fonts-inter, fonts-noto-*)"};
  }
  FcInit();
  FcConfig* config = FcConfigCreate();
  const std::string xml = configuration(files);
  if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()),
                                      FcTrue) ||
      !FcConfigBuildFonts(config)) {
    // Not yet made current, so the reference from FcConfigCreate is the one to give back.
    FcConfigDestroy(config);
    return {nullptr, "cannot load the font configuration " +
                         (assetsFolder() / "fonts" / "fonts.conf").string()};
  }
  FcConfigSetCurrent(config);  // takes its own reference
  return {config, {}};
}

const Installation& installation() {
  static const Installation installed = install();
  return installed;
}

// One font map and context per thread; released when the thread ends (the context first, as
// it was declared last).
struct ThreadText {
  GObjectHandle<PangoFontMap> fontMap;
  GObjectHandle<PangoContext> context;

  ThreadText(const ThreadText&) = delete;
  ThreadText& operator=(const ThreadText&) = delete;
  ~ThreadText() {
    // The handles are reset in the body because members are destroyed after it, when the lock has
    // already been released.
    const RecursiveMutexLock lock(textEngineMutex());
    context.reset();
    fontMap.reset();
  }

  ThreadText() {
    // The mutex is held while installation() may wait for another thread's first call, so
    // install() must never take it: each thread would then wait for the other.
    const RecursiveMutexLock lock(textEngineMutex());
    const Installation& installed = installation();
    // This return and the next leave the context null, and threadTextContext() keeps answering
    // null on this thread.
    if (!installed.config)
      return;
    // The FreeType kind is asked for by name because the cast below needs a fontconfig-based map,
    // which the platform's default need not be.
    fontMap.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
    if (!fontMap)
      return;
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap.get()), installed.config);
    context.reset(pango_font_map_create_context(fontMap.get()));
    const CairoFontOptions options(cairo_font_options_create());
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context.get(), options.get());  // copies them
    pango_context_set_round_glyph_positions(context.get(), FALSE);
  }
};

}  // namespace

const std::vector<std::string>& privateFontFiles() {
  // The disk is examined on the first call only; fonts installed later are seen after a restart.
  static const std::vector<std::string> files = existingFontFiles();
  return files;
}

std::expected<void, std::string> installPrivateFonts() {
  const Installation& installed = installation();
  if (!installed.config)
    return std::unexpected(installed.failure);
  return {};
}

RecursiveMutex& textEngineMutex() {
  static RecursiveMutex mutex;
  return mutex;
}

PangoContext* threadTextContext() {
  // Lives until the calling thread ends, so the returned pointer is borrowed and must not be kept
  // beyond that.
  thread_local ThreadText text;
  return text.context.get();
}

}  // namespace tessary::ui
