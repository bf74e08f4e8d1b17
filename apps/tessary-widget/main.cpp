// The widget process: hands over to the widget runtime, which hosts TessaryWidget.
#include "demo.h"
#include "platform/widgetkit/widget_runtime.h"
#include "widget/tessary_widget.h"
#include "widget/widget_settings.h"

int main(int argc, char** argv) {
  return tessary::widgetkit::widgetMain<tessary::TessaryWidget>(
      argc, argv,
      {.describe = tessary::describeEntry,
       .configure = tessary::applyWidgetSettings,
       .prepareDemo = tessary::demo::prepareDemo});
}
