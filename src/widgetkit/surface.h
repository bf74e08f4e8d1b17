// What shows the widget's entry to a person: the status file, the live page, the desktop
// windows, each one a surface. A watching host hands every surface it was given the same
// frame each time what is shown changes, in the order they were given; a surface keeps what
// it needs of it and draws the views itself, at its own scale and colour scheme.
//
//   class Tray final : public Surface {
//     void show(const SurfaceFrame& frame) override { setTooltip(frame.status.reason); }
//   };
//   surfaces_.push_back(std::make_unique<Tray>());   // HostSurroundings, where the host is built
//   services.surfaces.push_back(&tray);              // or straight into the host's services
//
// begin() and show() are called on the host thread, one at a time; an implementation that
// draws on a thread of its own keeps a copy of the frame for it (a frame is a plain value; its
// views share their trees) and returns at once. A surface outlives the host it was given to.
#pragma once

#include <string>
#include <vector>

#include "base/size_points.h"
#include "ui/view.h"
#include "widgetkit/watch_status.h"
#include "widgetkit/widget_family.h"

namespace tessary::widgetkit {

// One family of the shown entry: its view tree and the size it is laid out at (points).
struct SurfaceView {
  WidgetFamily family = WidgetFamily::systemMedium;
  SizePoints size;
  ui::View view;
};

// What the last reload found of the account, so that a surface can offer a sign-in without
// reading reasons.
enum class AccountState {
  usable,   // the service took the credential, or no reload has said otherwise yet
  gone,     // nothing could be sent (nobody is signed in, or the credential is another
            // service's): the account's entries are withdrawn and the placeholder stands
  refused,  // the service refused the credential (HTTP 401): the last entry stays, stale
};

struct SurfaceFrame {
  std::string title;  // the widget's display name
  // What changed: "entry", "timeline", "failure" or "reloading".
  std::string change;
  // The shown entry (its date, the widget's fields and, per family, its address, tap targets
  // and spoken texts), whether it is stale and why, when the next entry and reload are due;
  // status.shown changes when the entry does, not when only its status does.
  WatchStatus status;
  // The shown entry's view tree per family; empty when no surface given to the host draws.
  std::vector<SurfaceView> views;
  // The shown entry is the placeholder: a stale reason is written on it.
  bool placeholder = false;
  AccountState account = AccountState::usable;
};

// The widget a host shows, told once before the first frame.
struct SurfaceWidget {
  struct Family {
    WidgetFamily family = WidgetFamily::systemMedium;
    SizePoints size;  // points
  };
  std::string title;
  std::vector<Family> families;
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual void begin(const SurfaceWidget&) {}
  virtual void show(const SurfaceFrame& frame) = 0;
  // Whether the surface draws the views; when none does, the host keeps no views.
  virtual bool drawsViews() const { return true; }
};

}  // namespace tessary::widgetkit
