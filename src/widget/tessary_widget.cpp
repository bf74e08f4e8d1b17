/*
 * Assembles the configuration the host runs and the JSON record of an entry. body() makes a
 * service and a provider from the same settings, gives both the widget's clock and moves the
 * service into the provider, which the configuration takes over. The view closure then turns an
 * entry into a view tree for its environment.
 */
#include "widget/tessary_widget.h"

#include <algorithm>

#include "twitter_service/twitter_service.h"
#include "widget/provider.h"
#include "widget/tessary_widget_entry_view.h"

namespace tessary {

widgetkit::StaticConfiguration<SimpleEntry> TessaryWidget::body() const {
  TwitterService::Dependencies serviceParts = TwitterService::Dependencies::standard(settings);
  serviceParts.clock = clock;
  auto twitter = TwitterService::create(std::move(serviceParts));
  Provider::Dependencies providerParts = Provider::Dependencies::standard(settings);
  providerParts.clock = clock;
  providerParts.reportFailure = reportFailure;
  if (desktopScale) {
    // Captures copies rather than this, so the provider may outlive the widget value. A scale of
    // 1.5 gives 2 when desktop() returns 2, and stays 1.5 when it returns 0.
    providerParts.largestDrawingScale = [scale = settings.scale, desktop = desktopScale] {
      return std::max(scale, static_cast<double>(desktop()));
    };
  }
  auto provider = std::make_shared<Provider>(std::move(twitter), std::move(providerParts));
  return widgetkit::StaticConfiguration<SimpleEntry>(
             std::string(kind), std::move(provider),
             [](const SimpleEntry& entry, const widgetkit::EnvironmentValues& environment) {
               return TessaryWidgetEntryView(entry, environment).body();
             })
      .configurationDisplayName("My Widget")
      .description("This is an example widget.")
      .supportedFamilies(
          {widgetkit::WidgetFamily::systemMedium, widgetkit::WidgetFamily::systemLarge});
}

widgetkit::JsonObject describeEntry(const SimpleEntry& entry) {
  widgetkit::JsonArray feed;
  // The ids are read without a null test, so the feed must hold no null pointers.
  for (const TweetPtr& tweet : entry.feed)
    feed.emplace_back(tweet->id);
  widgetkit::JsonValue picture = nullptr;
  if (entry.profilePicture) {
    picture = widgetkit::JsonObject{{"width", entry.profilePicture->width()},
                                    {"height", entry.profilePicture->height()}};
  }
  return {{"tweet", entry.tweet ? widgetkit::JsonValue(entry.tweet->id) : widgetkit::JsonValue()},
          {"feed", std::move(feed)},
          {"picture", std::move(picture)}};
}

}  // namespace tessary
