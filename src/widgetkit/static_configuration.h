// A widget's declaration for the host: its kind, the provider of its entries, the content
// function that turns an entry into a view, and what the widget gallery shows.
//
//   return StaticConfiguration<MyEntry>("MyWidget", provider, content)
//       .configurationDisplayName("My Widget")
//       .description("Shows things.")
//       .supportedFamilies({WidgetFamily::systemMedium})
//       .failureReason([](const Error& error) { return error.message(); });
//
// A plain value; the provider it holds is shared by its copies. The host reads it from its
// own thread and calls the content function there.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "ui/view.h"
#include "widgetkit/timeline.h"
#include "widgetkit/widget_family.h"

namespace tessary::widgetkit {

// What the host tells a view while it builds it.
struct EnvironmentValues {
  WidgetFamily widgetFamily = WidgetFamily::systemMedium;
};

// A failure as the people looking at the widget should read it.
using FailureReason = std::function<std::string(const Error& error)>;

template <TimelineEntry Entry>
class StaticConfiguration {
 public:
  using Provider = TimelineProvider<Entry>;
  using Content = std::function<ui::View(const Entry& entry, const EnvironmentValues& environment)>;

  StaticConfiguration(std::string kind, std::shared_ptr<Provider> provider, Content content)
      : kind_(std::move(kind)), provider_(std::move(provider)), content_(std::move(content)) {}

  StaticConfiguration configurationDisplayName(std::string name) const {
    StaticConfiguration copy = *this;
    copy.displayName_ = std::move(name);
    return copy;
  }
  StaticConfiguration description(std::string text) const {
    StaticConfiguration copy = *this;
    copy.description_ = std::move(text);
    return copy;
  }
  StaticConfiguration supportedFamilies(std::vector<WidgetFamily> families) const {
    StaticConfiguration copy = *this;
    copy.families_ = std::move(families);
    return copy;
  }
  // What the host shows as a failed reload's reason; only the widget knows what its user can
  // do about a failure (which program signs in again, say).
  StaticConfiguration failureReason(FailureReason reason) const {
    StaticConfiguration copy = *this;
    copy.failureReason_ = std::move(reason);
    return copy;
  }

  const std::string& kind() const { return kind_; }
  const std::shared_ptr<Provider>& provider() const { return provider_; }
  ui::View content(const Entry& entry, const EnvironmentValues& environment) const {
    return content_(entry, environment);
  }
  const std::string& displayName() const { return displayName_; }
  const std::string& descriptionText() const { return description_; }
  const std::vector<WidgetFamily>& families() const { return families_; }
  std::string reasonFor(const Error& error) const {
    return failureReason_ ? failureReason_(error) : error.message();
  }

 private:
  std::string kind_;
  std::shared_ptr<Provider> provider_;
  Content content_;
  std::string displayName_;
  std::string description_;
  // Unless the widget says otherwise, it is offered in every size.
  std::vector<WidgetFamily> families_{WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                      WidgetFamily::systemLarge};
  FailureReason failureReason_;  // empty: the failure's own message
};

// A widget: default-constructible, and each evaluation of body() declares it anew.
template <class W>
concept Widget = std::default_initializable<W> && requires(const W& widget) {
  typename W::Entry;
  { widget.body() } -> std::same_as<StaticConfiguration<typename W::Entry>>;
};

}  // namespace tessary::widgetkit
