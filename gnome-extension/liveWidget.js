// What the extension knows of the widget host without touching the Shell: the widget's
// settings file (the port, the families and the corner it shares with the desktop windows),
// the event stream's lines, the live page's families and sizes, where each widget stands, and
// the names a screen reader says. Plain functions and one small parser, so that they run
// (and are tested) under plain gjs as well as inside the Shell.
'use strict';

/* exported DEFAULTS, readSettings, EventStreamParser, readPageInfo, placeWidgets,
   webLink, picturePath, familyLabel, widgetAccessibleName, backoffSeconds, isDarkScheme */

var DEFAULTS = Object.freeze({
    servePort: 47520,
    families: Object.freeze(['systemMedium', 'systemLarge']),
    corner: 'top-right',
    marginX: 24,
    marginY: 48,
});

// Points between two widgets standing side by side, as between the desktop windows.
const WIDGET_GAP = 12;

// Sizes in points the host uses when its page does not say (its own defaults).
const DEFAULT_SIZES = Object.freeze({
    systemSmall: Object.freeze({width: 338, height: 158}),
    systemMedium: Object.freeze({width: 338, height: 158}),
    systemLarge: Object.freeze({width: 338, height: 354}),
});

const FAMILIES = ['systemSmall', 'systemMedium', 'systemLarge'];
const CORNERS = ['top-left', 'top-right', 'bottom-left', 'bottom-right'];

// One TOML value of the few kinds the widget's settings use: an integer, a basic or literal
// string, an array of strings. Anything else is undefined (the setting keeps its default).
function tomlValue(text) {
    text = text.trim();
    const integer = /^([+-]?\d+)\s*(#.*)?$/.exec(text);
    if (integer)
        return Number.parseInt(integer[1], 10);
    let strings = [];
    let rest = text;
    const array = rest.startsWith('[');
    if (array)
        rest = rest.slice(1);
    for (;;) {
        rest = rest.trimStart();
        if (array && rest.startsWith(']'))
            break;
        let match = /^"((?:[^"\\]|\\.)*)"/.exec(rest);
        if (match) {
            try {
                strings.push(JSON.parse(`"${match[1]}"`));
            } catch (e) {
                return undefined;
            }
        } else {
            match = /^'([^']*)'/.exec(rest);
            if (!match)
                return undefined;
            strings.push(match[1]);
        }
        rest = rest.slice(match[0].length).trimStart();
        if (!array)
            return rest === '' || rest.startsWith('#') ? strings[0] : undefined;
        if (rest.startsWith(','))
            rest = rest.slice(1);
        else if (!rest.startsWith(']'))
            return undefined;
    }
    rest = rest.slice(1).trim();
    return rest === '' || rest.startsWith('#') ? strings : undefined;
}

// The settings the extension shares with the host, from the text of
// $XDG_CONFIG_HOME/tessary/widget.toml. A value the host would refuse keeps the default: the
// host then does not start, and the extension says it is not running. Other keys (secrets
// among them) are never kept.
function readSettings(text) {
    const settings = {
        servePort: DEFAULTS.servePort,
        families: [...DEFAULTS.families],
        corner: DEFAULTS.corner,
        marginX: DEFAULTS.marginX,
        marginY: DEFAULTS.marginY,
    };
    if (typeof text !== 'string')
        return settings;
    for (const line of text.split('\n')) {
        const trimmed = line.trim();
        if (trimmed.startsWith('['))
            break;  // a table: the widget's own settings are the top-level keys
        const match = /^([A-Za-z0-9_-]+)\s*=\s*(.*)$/.exec(trimmed);
        if (!match)
            continue;
        const [, key, raw] = match;
        if (key !== 'serve_port' && key !== 'desktop_families' && key !== 'desktop_position')
            continue;
        const value = tomlValue(raw);
        if (key === 'serve_port') {
            if (Number.isInteger(value) && value > 0 && value < 65536)
                settings.servePort = value;
        } else if (key === 'desktop_families') {
            const names = Array.isArray(value) ? value
                : typeof value === 'string' ? value.split(',') : null;
            const families = names ? names.map(name => name.trim()).filter(name => name) : [];
            if (families.length > 0 && families.length <= 2 &&
                families.every(name => name === 'systemMedium' || name === 'systemLarge') &&
                new Set(families).size === families.length)
                settings.families = families;
        } else if (typeof value === 'string') {
            const words = value.trim().split(/\s+/);
            const x = Number(words[1]);
            const y = Number(words[2]);
            if (words.length === 3 && CORNERS.includes(words[0]) &&
                Number.isInteger(x) && Number.isInteger(y) &&
                x >= 0 && y >= 0 && x <= 10000 && y <= 10000) {
                settings.corner = words[0];
                settings.marginX = x;
                settings.marginY = y;
            }
        }
    }
    return settings;
}

// Server-Sent Events, a line at a time (without its line end): calls onEvent(kind, data) at
// each blank line that ends an event with data. Comments (the host's keep-alive) and the
// retry field are ignored.
var EventStreamParser = class {
    constructor(onEvent) {
        this._onEvent = onEvent;
        this._kind = '';
        this._data = [];
    }

    feedLine(line) {
        if (line.endsWith('\r'))
            line = line.slice(0, -1);
        if (line === '') {
            if (this._data.length > 0)
                this._onEvent(this._kind || 'message', this._data.join('\n'));
            this._kind = '';
            this._data = [];
            return;
        }
        if (line.startsWith(':'))
            return;
        const colon = line.indexOf(':');
        const field = colon < 0 ? line : line.slice(0, colon);
        let value = colon < 0 ? '' : line.slice(colon + 1);
        if (value.startsWith(' '))
            value = value.slice(1);
        if (field === 'event')
            this._kind = value;
        else if (field === 'data')
            this._data.push(value);
    }
};

function unescapeHtml(text) {
    return text.replace(/&(amp|lt|gt|quot|#39);/g, (_, name) =>
        ({amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'"})[name]);
}

// The widget's name and the families the live page shows with their sizes in points, read
// from the page's own markup (each figure names its family and its frame's size).
function readPageInfo(html) {
    const info = {title: 'Widget', sizes: {}};
    if (typeof html !== 'string')
        return info;
    const title = /<title>([^<]*)<\/title>/.exec(html);
    if (title && title[1].trim())
        info.title = unescapeHtml(title[1].trim());
    const figure = /data-family="([A-Za-z]+)"[^>]*>\s*<div class="frame" style="width:(\d+(?:\.\d+)?)px;height:(\d+(?:\.\d+)?)px"/g;
    for (let match; (match = figure.exec(html)) !== null;) {
        const [, family, width, height] = match;
        if (FAMILIES.includes(family))
            info.sizes[family] = {width: Number(width), height: Number(height)};
    }
    return info;
}

function sizeOf(info, family) {
    return (info && info.sizes && info.sizes[family]) || DEFAULT_SIZES[family] ||
        DEFAULT_SIZES.systemMedium;
}

// Each family's rectangle in stage pixels on a monitor's area (stage pixels) at a scale: in
// a row from the corner the settings name, the first family nearest the corner, `WIDGET_GAP`
// points apart, as the desktop windows stand.
function placeWidgets(settings, info, families, area, scale) {
    const right = settings.corner.endsWith('right');
    const bottom = settings.corner.startsWith('bottom');
    let offset = settings.marginX;
    return families.map(family => {
        const size = sizeOf(info, family);
        const x = right ? area.x + area.width - (offset + size.width) * scale
            : area.x + offset * scale;
        const y = bottom ? area.y + area.height - (settings.marginY + size.height) * scale
            : area.y + settings.marginY * scale;
        offset += size.width + WIDGET_GAP;
        return {
            family,
            x: Math.round(x),
            y: Math.round(y),
            width: Math.round(size.width * scale),
            height: Math.round(size.height * scale),
        };
    });
}

// A web address the widget may open: http or https only, as the page allows.
function webLink(url) {
    return typeof url === 'string' && /^https?:\/\/[^\s]+$/i.test(url) ? url : null;
}

// The picture of the shown entry, from the host's memory.
function picturePath(shown, family, dark) {
    if (!Number.isSafeInteger(shown) || shown < 0 || !FAMILIES.includes(family))
        return null;
    return `/pictures/${shown}/${family}-${dark ? 'dark' : 'light'}.png`;
}

function familyLabel(family) {
    return {systemSmall: 'Small', systemMedium: 'Medium', systemLarge: 'Large'}[family] ||
        family;
}

// Why the widget is not up to date. Signed out, or refused by the service, the way in is the
// live page the widget's menu opens, not a command in a terminal; any other reason is said as
// the host gives it.
function staleReason(status) {
    const reason = typeof status.reason === 'string' ? status.reason : '';
    const way = 'choose \u201cOpen the live page\u201d in the widget\u2019s menu and sign in there';
    if (status.account === 'gone' && reason.startsWith('Nobody is signed in'))
        return `Nobody is signed in: ${way}`;
    if (status.account === 'refused')
        return `The service refused the sign-in (HTTP 401): ${way} again`;
    return reason || 'the last reload failed';
}

// What a screen reader says of a widget: its name and size, what it shows and, when the last
// reload failed, why.
function widgetAccessibleName(title, family, render, status) {
    let name = `${title}, ${familyLabel(family)}`;
    if (render && typeof render.spoken === 'string' && render.spoken)
        name += `: ${render.spoken}`;
    if (status && status.stale)
        name += `. Not up to date: ${staleReason(status)}`;
    return name;
}

// Seconds before the next attempt to reach a host that is not there: quick at first, so that
// a host that is starting is found soon, then resting.
function backoffSeconds(attempt) {
    return Math.min(10, 2 ** Math.max(0, attempt));
}

// org.gnome.desktop.interface color-scheme.
function isDarkScheme(value) {
    return value === 'prefer-dark';
}
