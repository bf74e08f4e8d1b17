#include "ui/shaped_text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "ui/cairo_handles.h"
#include "ui/fonts.h"
#include "ui/text_style.h"

namespace tessary::ui {
namespace {

constexpr std::string_view kLineSeparator = "\u2028";

// Released under the text engine's lock: the layout may hold the last reference to a font.
std::shared_ptr<PangoLayout> adopt(PangoLayout* layout) {
  return std::shared_ptr<PangoLayout>(layout, [](PangoLayout* held) {
    const RecursiveMutexLock lock(textEngineMutex());
    g_object_unref(held);
  });
}

PangoFontDescriptionHandle describeFont(const TextAttributes& attributes) {
  const TextStyleMetrics metrics = metricsOf(attributes.font);
  PangoFontDescriptionHandle description(pango_font_description_new());
  pango_font_description_set_family(description.get(), kTextFamily);
  pango_font_description_set_weight(
      description.get(),
      static_cast<PangoWeight>(attributes.isBold ? kBoldWeight : metrics.weight));
  pango_font_description_set_absolute_size(description.get(), metrics.pointSize * PANGO_SCALE);
  return description;
}

// Pango limits lines per paragraph, so line feeds become line separators: the whole text is
// one paragraph and the line limit counts every line.
std::string joinParagraphs(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      out += kLineSeparator;
    } else if (text.compare(i, 3, "\u2029") == 0) {
      out += kLineSeparator;
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The last visible line under a line limit, as it broke in the full text, with an ellipsis
// after it: what followed is hidden behind the ellipsis, and nothing of it moves up.
std::string lastLineWithEllipsis(std::string_view line) {
  if (line.ends_with(kLineSeparator))
    line.remove_suffix(kLineSeparator.size());
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return std::string(line) + "\u2026";
}

std::shared_ptr<PangoLayout> makeLayout(PangoContext* context, const std::string& text,
                                        const PangoFontDescription* description, double width,
                                        bool ellipsize) {
  auto layout = adopt(pango_layout_new(context));
  pango_layout_set_font_description(layout.get(), description);
  const PangoAttrListHandle attributes(pango_attr_list_new());
  pango_attr_list_insert(attributes.get(), pango_attr_insert_hyphens_new(FALSE));
  pango_layout_set_attributes(layout.get(), attributes.get());  // takes its own reference
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  if (std::isfinite(width)) {
    pango_layout_set_width(layout.get(), static_cast<int>(std::floor(width * PANGO_SCALE)));
  }
  if (ellipsize)
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

struct FontMetrics {
  double ascent = 0;
  double descent = 0;
};

// The text font's own metrics place the baseline, whatever font a line falls back to.
FontMetrics metricsFor(PangoContext* context, const PangoFontDescription* description) {
  thread_local std::map<std::string, FontMetrics> cache;
  const std::string name = GlibString(pango_font_description_to_string(description)).get();
  if (auto found = cache.find(name); found != cache.end())
    return found->second;
  FontMetrics result;
  if (const GObjectHandle<PangoFont> font{pango_context_load_font(context, description)}) {
    const PangoFontMetricsHandle metrics(pango_font_get_metrics(font.get(), nullptr));
    result.ascent = pango_font_metrics_get_ascent(metrics.get()) / double(PANGO_SCALE);
    result.descent = pango_font_metrics_get_descent(metrics.get()) / double(PANGO_SCALE);
  }
  cache.emplace(name, result);
  return result;
}

struct LineBox {
  double x = 0;
  double width = 0;
};

LineBox lineBox(PangoLayout* layout, int index) {
  const PangoLayoutIterHandle iter(pango_layout_get_iter(layout));
  for (int i = 0; i < index && pango_layout_iter_next_line(iter.get()); ++i) {
  }
  PangoRectangle logical;
  pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
  return {logical.x / double(PANGO_SCALE), logical.width / double(PANGO_SCALE)};
}

// A line's own text as drawn: a line separator at its end shows as nothing.
std::string withoutLineSeparator(std::string text) {
  if (std::string_view(text).ends_with(kLineSeparator))
    text.resize(text.size() - kLineSeparator.size());
  return text;
}

}  // namespace

std::shared_ptr<const ShapedText> ShapedText::shape(const std::string& text,
                                                    const TextAttributes& attributes,
                                                    double width) {
  const RecursiveMutexLock lock(textEngineMutex());
  // A few renders' worth of texts; dropped all at once when full, which keeps it simple and
  // bounded.
  constexpr std::size_t kRecentLimit = 128;
  if (std::isnan(width))
    return shapeAnew(text, attributes, width);
  using Key = std::tuple<std::string, int, bool, int, double>;
  thread_local std::map<Key, std::shared_ptr<const ShapedText>> recent;
  Key key{text, static_cast<int>(attributes.font), attributes.isBold,
          attributes.lineLimit.value_or(0), width};
  if (auto found = recent.find(key); found != recent.end())
    return found->second;
  auto shaped = shapeAnew(text, attributes, width);
  if (recent.size() >= kRecentLimit)
    recent.clear();
  recent.emplace(std::move(key), shaped);
  return shaped;
}

std::shared_ptr<const ShapedText> ShapedText::shapeAnew(const std::string& text,
                                                        const TextAttributes& attributes,
                                                        double width) {
  auto shaped = std::make_shared<ShapedText>();
  shaped->lineHeight_ = metricsOf(attributes.font).lineHeight;
  PangoContext* context = threadTextContext();
  if (text.empty() || !context)
    return shaped;

  const PangoFontDescriptionHandle description = describeFont(attributes);
  const FontMetrics fontMetrics = metricsFor(context, description.get());
  shaped->ascent_ = fontMetrics.ascent;
  shaped->descent_ = fontMetrics.descent;

  const std::string joined = joinParagraphs(text);
  auto full = makeLayout(context, joined, description.get(), width, false);
  const int count = pango_layout_get_line_count(full.get());
  const int limit = attributes.lineLimit.value_or(0);
  const bool cut = limit > 0 && count > limit;
  const int keep = cut ? limit - 1 : count;

  std::vector<LineBox> boxes;
  for (int i = 0; i < keep; ++i) {
    boxes.push_back(lineBox(full.get(), i));
    shaped->lines_.push_back({full, i, 0, boxes.back().width});
  }
  if (cut) {
    // Drawn from its own layout, so that Pango can shorten it further when the line and its
    // ellipsis do not fit the width together.
    PangoLayoutLine* last = pango_layout_get_line_readonly(full.get(), keep);
    const auto start = static_cast<std::size_t>(last->start_index);
    const auto length = static_cast<std::size_t>(last->length);
    auto tail =
        makeLayout(context, lastLineWithEllipsis(std::string_view(joined).substr(start, length)),
                   description.get(), width, true);
    boxes.push_back(lineBox(tail.get(), 0));
    shaped->lines_.push_back({tail, 0, 0, boxes.back().width});
    shaped->isTruncated_ = true;
  }

  // Right-to-left lines sit at the right of the layout box; draw from the leftmost line.
  double left = std::numeric_limits<double>::infinity();
  for (const LineBox& box : boxes)
    left = std::min(left, box.x);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    shaped->lines_[i].x = boxes[i].x - left;
    shaped->width_ = std::max(shaped->width_, shaped->lines_[i].x + boxes[i].width);
  }
  if (std::isfinite(width))
    shaped->width_ = std::min(shaped->width_, std::max(width, 0.0));
  return shaped;
}

std::vector<std::string> ShapedText::lineTexts() const {
  std::vector<std::string> texts;
  for (const Line& line : lines_) {
    PangoLayoutLine* pangoLine = pango_layout_get_line_readonly(line.layout.get(), line.index);
    const char* text = pango_layout_get_text(line.layout.get());
    std::string piece(text + pangoLine->start_index, static_cast<std::size_t>(pangoLine->length));
    texts.push_back(withoutLineSeparator(std::move(piece)));
  }
  return texts;
}

std::vector<double> ShapedText::lineWidths() const {
  std::vector<double> widths;
  for (const Line& line : lines_)
    widths.push_back(line.width);
  return widths;
}

void ShapedText::draw(cairo_t* cr, double x, double y) const {
  const RecursiveMutexLock lock(textEngineMutex());
  const double baseline = (lineHeight_ - (ascent_ + descent_)) / 2 + ascent_;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    PangoLayoutLine* pangoLine = pango_layout_get_line_readonly(line.layout.get(), line.index);
    cairo_move_to(cr, x + line.x, y + static_cast<double>(i) * lineHeight_ + baseline);
    pango_cairo_show_layout_line(cr, pangoLine);
  }
}

}  // namespace tessary::ui
