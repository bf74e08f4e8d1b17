/*
 * Builds the live page's HTML from the page info and a status in JSON, and holds the style and
 * script it links to as constant text. The HTML leaves its places empty: the status goes in as a
 * JSON data block, and the script reads that block and fills in pictures, links and times. Later
 * statuses arrive over the event stream or a fetch and take the same path through the script's
 * show function. Element ids, class names and data-family tie the three texts together, so a
 * rename must be made in each text that uses the name.
 */
#include "widgetkit/live_page.h"

#include <sstream>

#include "base/html_text.h"

namespace tessary::widgetkit {

std::string scriptSafeJson(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// Gives the caption under a widget and the start of its first alt text. With no default case, a
// compiler that warns about unhandled enum values points here when a family is added.
std::string_view familyLabel(WidgetFamily family) {
  switch (family) {
    case WidgetFamily::systemSmall:
      return "Small";
    case WidgetFamily::systemMedium:
      return "Medium";
    case WidgetFamily::systemLarge:
      return "Large";
  }
  return "";
}

}  // namespace

// Title, names and labels go through htmlEscaped because they stand in markup; the status needs
// scriptSafeJson instead, since HTML entities are not decoded inside a script element. With a
// status of null, the board's value before the first publish, the script's show returns at once
// and the times stay blank until a status arrives.
std::string livePageHtml(const LivePageInfo& info, std::string_view statusJson) {
  std::ostringstream page;
  // defer makes the script run after the document is parsed; without it the top-level lookups of
  // the reload button and initial-status would find nothing, as both come later in the body.
  page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
       << "<meta name=\"color-scheme\" content=\"light dark\">"
       << "<title>" << htmlEscaped(info.title) << "</title>"
       << "<link rel=\"stylesheet\" href=\"/page.css\">"
       << "<script src=\"/page.js\" defer></script></head>\n<body>\n<main>\n"
       << "<div class=\"widgets\">\n";
  for (const LiveFamily& family : info.families) {
    // The name is the script's key into status.renders and part of the picture's path:
    // systemMedium shown as 7 has its light picture at /pictures/7/systemMedium-light.png. The img
    // and source have no address until showFamily sets them.
    const std::string name(widgetFamilyName(family.family));
    // The frame takes the widget's size in points as CSS pixels, so a tap rectangle in points can
    // be laid over it without scaling.
    page << "<figure class=\"widget\" data-family=\"" << htmlEscaped(name) << "\" id=\""
         << htmlEscaped(name) << "\"><div class=\"frame\" style=\"width:" << family.size.width
         << "px;height:" << family.size.height << "px\">"
         << "<a class=\"whole\" target=\"_blank\" rel=\"noopener noreferrer\">"
         << "<picture><source media=\"(prefers-color-scheme: dark)\">"
         << "<img alt=\"" << htmlEscaped(familyLabel(family.family)) << " widget\" width=\""
         << family.size.width << "\" height=\"" << family.size.height << "\"></picture></a>"
         << "</div><figcaption>" << htmlEscaped(familyLabel(family.family))
         << "</figcaption></figure>\n";
  }
  // The script fills these places by id. The stale line starts hidden, and show reveals it with
  // the reason when a status is stale.
  page << "</div>\n<aside class=\"status\">\n"
       << "<h1>" << htmlEscaped(info.title) << "</h1>\n"
       << "<p class=\"stale\" id=\"stale\" hidden><span class=\"mark\">Stale</span> "
       << "<span id=\"reason\"></span></p>\n"
       << "<dl>"
       << "<dt>Entry</dt><dd id=\"date\">&nbsp;</dd>"
       << "<dt>Timeline</dt><dd id=\"updated\">&nbsp;</dd>"
       << "<dt>Next entry</dt><dd id=\"next-entry\">&nbsp;</dd>"
       << "<dt>Next reload</dt><dd id=\"next-reload\">&nbsp;</dd>"
       << "</dl>\n"
       << "<button id=\"reload\" type=\"button\">Reload</button>\n"
       << "<p class=\"connection\" id=\"connection\"></p>\n"
       << "<p class=\"account\"><a href=\"/sign-in\">Sign in or out\u2026</a></p>\n"
       << "</aside>\n</main>\n"
       << "<script type=\"application/json\" id=\"initial-status\">" << scriptSafeJson(statusJson)
       << "</script>\n</body></html>\n";
  return page.str();
}

std::string_view livePageStyle() {
  // Cards are placed against .frame, which needs position: relative for that; its overflow: hidden
  // clips picture and cards to the rounded corners. Giving .stale a display rule would override
  // the hidden attribute and leave the line showing. The min-height of .connection keeps the
  // line's room while there is no message.
  return R"css(:root { color-scheme: light dark; --bg: #f2f2f7; --panel: #ffffff; --text: #1c1c1e;
  --muted: #6e6e73; --accent: #0066cc; --stale: #b25000; --stale-bg: #fff4e5; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #000000; --panel: #1c1c1e; --text: #f2f2f7; --muted: #98989f;
    --accent: #409cff; --stale: #ffb340; --stale-bg: #3a2a12; }
}
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--text);
  font: 15px/1.4 system-ui, -apple-system, "Segoe UI", sans-serif; }
main { display: flex; flex-wrap: wrap; gap: 32px; padding: 32px; align-items: flex-start; }
.widgets { display: flex; flex-wrap: wrap; gap: 24px; align-items: flex-start; }
figure { margin: 0; }
.frame { position: relative; border-radius: 22px; overflow: hidden;
  box-shadow: 0 4px 18px rgba(0, 0, 0, 0.18); background: var(--panel); }
.frame img { display: block; }
.frame a { display: block; }
.frame a.card { position: absolute; border-radius: 12px; }
.frame a.card:hover, .frame a.card:focus-visible { outline: 2px solid var(--accent); }
figcaption { color: var(--muted); font-size: 12px; margin-top: 8px; text-align: center; }
.status { flex: 0 0 auto; background: var(--panel); border-radius: 16px; padding: 16px 20px; }
.status h1 { font-size: 17px; margin: 0 0 8px; }
dl { margin: 0 0 12px; display: grid; grid-template-columns: auto 1fr; gap: 4px 12px; }
dt { color: var(--muted); }
dd { margin: 0; white-space: nowrap; }
.stale { background: var(--stale-bg); color: var(--stale); border-radius: 8px; padding: 6px 10px;
  margin: 0 0 12px; max-width: 320px; overflow-wrap: anywhere; }
.stale .mark { font-weight: 600; }
button { font: inherit; padding: 6px 16px; border-radius: 8px; border: 1px solid var(--accent);
  background: transparent; color: var(--accent); cursor: pointer; }
button:disabled { opacity: 0.5; cursor: default; }
.connection { color: var(--muted); font-size: 12px; margin: 8px 0 0; min-height: 1em; }
)css";
}

// Each status goes through show, which stores it with its arrival time, because hostNow counts
// from that pair: with a clockRate of 60, two seconds in the browser are two host minutes.
// showTimes also runs on a one-second timer so that the texts move on between events, and setText
// leaves the DOM alone when a text is the same. Spans from an hour up are given to a tenth: for 95
// minutes, 95 / 6 rounds to 16, so 1.6 hours.
std::string_view livePageScript() {
  // showFamily changes the image address only for a new shown number, so a change of status alone
  // loads no picture again; the cards are removed and rebuilt each time, or they would pile up.
  // listen subscribes to four kinds by name, so an event of another kind would pass unnoticed.
  // EventSource retries a dropped connection by itself, and the fetch on open picks up changes
  // missed in between. After a reload request the button is enabled again unless the latest status
  // says a reload is under way.
  return R"js('use strict';
(() => {
  const byId = (id) => document.getElementById(id);
  let status = null;
  let receivedAt = Date.now();
  // For people and tests: what this page showed, and when, since it was loaded.
  window.tessaryPage = { loadedAt: Date.now(), events: [], shownAt: {} };

  const webLink = (url) => (typeof url === 'string' && /^https?:\/\//i.test(url)) ? url : null;

  function hostNow() {
    if (!status || !status.now) return Date.now();
    return Date.parse(status.now) + (Date.now() - receivedAt) * (status.clockRate || 1);
  }

  function formatTime(iso) {
    const date = new Date(iso);
    return date.toLocaleString(undefined, { weekday: 'short', hour: '2-digit', minute: '2-digit' });
  }

  function inWords(ms) {
    const minutes = Math.round(Math.abs(ms) / 60000);
    if (minutes < 60) return minutes + (minutes === 1 ? ' minute' : ' minutes');
    const hours = Math.round(minutes / 6) / 10;
    return hours + (hours === 1 ? ' hour' : ' hours');
  }

  function agoText(iso) {
    const minutes = Math.max(0, Math.floor((hostNow() - Date.parse(iso)) / 60000));
    return 'updated ' + minutes + (minutes === 1 ? ' minute ago' : ' minutes ago');
  }

  function dueText(iso) {
    if (!iso) return '—';
    const left = Date.parse(iso) - hostNow();
    return formatTime(iso) + (left > 0 ? ' (in ' + inWords(left) + ')' : ' (due)');
  }

  function setText(id, text) {
    const element = byId(id);
    if (element.textContent !== text) element.textContent = text;
  }

  // Signed out, or refused by the service, the way in is this page's own link below, not a
  // command in a terminal; any other reason is shown as the host gives it.
  function shownReason(status) {
    const reason = status.reason || '';
    if (status.account === 'gone' && reason.startsWith('Nobody is signed in'))
      return 'Nobody is signed in: choose \u201cSign in or out\u2026\u201d below.';
    if (status.account === 'refused')
      return 'The service refused the sign-in (HTTP 401): choose \u201cSign in or out\u2026\u201d ' +
          'below to sign in again.';
    return reason;
  }

  function showTimes() {
    if (!status) return;
    setText('date', formatTime(status.date));
    setText('updated', status.answeredAt ? agoText(status.answeredAt)
                                         : 'no timeline yet (' + status.request + ')');
    setText('next-entry', dueText(status.nextEntryAt));
    setText('next-reload', status.reloading ? 'now' : dueText(status.nextReloadAt));
  }

  function showFamily(figure) {
    const family = figure.dataset.family;
    const render = status && status.renders ? status.renders[family] : null;
    const frame = figure.querySelector('.frame');
    const img = figure.querySelector('img');
    const source = figure.querySelector('source');
    const whole = figure.querySelector('a.whole');
    if (!render) return;
    const base = '/pictures/' + status.shown + '/' + family;
    if (img.getAttribute('src') !== base + '-light.png') {
      source.setAttribute('srcset', base + '-dark.png');
      img.setAttribute('src', base + '-light.png');
      const shown = status.shown;
      img.addEventListener('load', () => {
        window.tessaryPage.shownAt[family + ':' + shown] = Date.now();
      }, { once: true });
    }
    // The texts the picture shows, as the view tree gives them: what a screen reader says.
    if (typeof render.spoken === 'string' && render.spoken) img.alt = render.spoken;
    const target = webLink(render.widgetURL);
    if (target) {
      whole.setAttribute('href', target);
      whole.setAttribute('title', target);
    } else {
      whole.removeAttribute('href');
      whole.removeAttribute('title');
    }
    for (const old of frame.querySelectorAll('a.card')) old.remove();
    for (const link of render.links || []) {
      const url = webLink(link.url);
      if (!url || !Array.isArray(link.rect) || link.rect.length !== 4) continue;
      const card = document.createElement('a');
      card.className = 'card';
      card.href = url;
      card.title = url;
      card.target = '_blank';
      card.rel = 'noopener noreferrer';
      if (typeof link.label === 'string' && link.label) card.setAttribute('aria-label', link.label);
      card.style.left = link.rect[0] + 'px';
      card.style.top = link.rect[1] + 'px';
      card.style.width = link.rect[2] + 'px';
      card.style.height = link.rect[3] + 'px';
      frame.appendChild(card);
    }
  }

  function show(next) {
    if (!next) return;
    status = next;
    receivedAt = Date.now();
    for (const figure of document.querySelectorAll('figure.widget')) showFamily(figure);
    const stale = byId('stale');
    stale.hidden = !status.stale;
    setText('reason', status.stale ? shownReason(status) : '');
    document.body.dataset.request = status.request;
    document.body.dataset.entry = String(status.entry);
    document.body.dataset.stale = String(status.stale);
    byId('reload').disabled = !!status.reloading;
    showTimes();
  }

  function refresh() {
    fetch('/current.json', { cache: 'no-store' })
      .then((response) => response.ok ? response.json() : null)
      .then(show)
      .catch(() => {});
  }

  function listen() {
    const events = new EventSource('/events');
    for (const kind of ['entry', 'timeline', 'failure', 'reloading']) {
      events.addEventListener(kind, (event) => {
        window.tessaryPage.events.push({ kind, at: Date.now() });
        show(JSON.parse(event.data));
      });
    }
    events.addEventListener('open', () => {
      setText('connection', '');
      refresh();
    });
    events.addEventListener('error', () => {
      setText('connection', 'Reconnecting to the widget host…');
    });
  }

  byId('reload').addEventListener('click', () => {
    byId('reload').disabled = true;
    fetch('/reload', { method: 'POST' })
      .then((response) => {
        if (!response.ok) setText('connection', 'The host refused the reload (' + response.status + ')');
      })
      .catch(() => setText('connection', 'The widget host cannot be reached'))
      .finally(() => { if (!status || !status.reloading) byId('reload').disabled = false; });
  });

  show(JSON.parse(byId('initial-status').textContent));
  listen();
  setInterval(showTimes, 1000);
})();
)js";
}

}  // namespace tessary::widgetkit
