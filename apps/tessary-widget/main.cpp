// The widget process: hands over to the widget runtime, which hosts TessaryWidget.
#include <iostream>

#include "demo.h"
#include "widgetkit/widget_runtime.h"
#include "widget/setup_notice.h"
#include "widget/tessary_widget.h"
#include "widget/widget_settings.h"

int main(int argc, char** argv) {
  return tessary::widgetkit::widgetMain<tessary::TessaryWidget>(
      argc, argv,
      {.describe = tessary::describeEntry,
       .configure =
           [](const tessary::Settings& settings, const tessary::Clock& clock) {
             tessary::applyWidgetSettings(settings, clock);
             // Beside the host's own lines: standard output carries only the widget's
             // diagnostics.
             tessary::reportMissingSetup(settings, std::cerr);
           },
       .prepareDemo = tessary::demo::prepareDemo});
}
