/*
 * Puts the widget together and describes its entries as JSON. body() stops the program if the
 * cache file has no place, then builds the service, hands it to the provider, and hands that to
 * the configuration with a function that draws one entry. The host's requests then reach the
 * service through the provider, and failures come back worded by reasonForPeople.
 */
#include "widget/tessary_widget.h"

#include <algorithm>

#include "twitter_service/cache/store_url.h"
#include "twitter_service/twitter_service.h"
#include "widget/failure_reason.h"
#include "widget/provider.h"
#include "widget/tessary_widget_entry_view.h"

namespace tessary {

widgetkit::StaticConfiguration<SimpleEntry> TessaryWidget::body() const {
  // Without the app group's container the installation is broken: the widget has nowhere to
  // keep its cache, and stops here rather than run without one.
  if (auto cacheFile = cacheFileURL(); !cacheFile)
    fatalStop(cacheFile.error().message());
  TwitterService::Dependencies serviceParts = TwitterService::Dependencies::standard(settings);
  // The provider below gets this same clock, so entry dates and the service's times come from one
  // source.
  serviceParts.clock = clock;
  auto twitter = TwitterService::create(std::move(serviceParts));
  Provider::Dependencies providerParts = Provider::Dependencies::standard(settings);
  providerParts.clock = clock;
  if (desktopScale) {
    // The larger scale wins: settings 1 and desktop 2 give 2, settings 3 and desktop 2 give 3. The
    // desktop is asked at each picture read, so a later change counts.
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
          {widgetkit::WidgetFamily::systemMedium, widgetkit::WidgetFamily::systemLarge})
      .failureReason(reasonForPeople);
}

widgetkit::JsonObject describeEntry(const SimpleEntry& entry) {
  widgetkit::JsonArray feed;
  for (const TweetPtr& tweet : entry.feed)
    feed.emplace_back(tweet->id);
  // Stays null for an entry without a picture; an empty image still gives an object with its
  // sizes.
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
