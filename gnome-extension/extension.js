// The widget on the GNOME desktop: the running host's drawings in the Shell's background layer
// (below every window, on every workspace), taken from the host's live page server on
// loopback like a page would: its status, its event stream and the pictures drawn on demand.
//
// The server answers only requests addressed to it by name and port, so every request goes to
// http://127.0.0.1:PORT/ (libsoup sends that as the Host header); libsoup sends no Fetch
// Metadata, which the server reads as a request that no other site started; and Reload now
// carries the Origin of the page itself, as the page's own button does. Everything it reads
// is asynchronous, on the Shell's main loop; while nothing changes it waits on the open event
// stream and runs no timer.
'use strict';

imports.gi.versions.Soup = '3.0';
const {Atk, Clutter, Cogl, GdkPixbuf, Gio, GLib, Soup, St} = imports.gi;
const Main = imports.ui.main;
const PopupMenu = imports.ui.popupMenu;
const ExtensionUtils = imports.misc.extensionUtils;

const Me = ExtensionUtils.getCurrentExtension();
const Live = Me.imports.liveWidget;

Gio._promisify(Soup.Session.prototype, 'send_async', 'send_finish');
Gio._promisify(Soup.Session.prototype, 'send_and_read_async', 'send_and_read_finish');
Gio._promisify(Gio.File.prototype, 'load_contents_async', 'load_contents_finish');
Gio._promisify(GdkPixbuf.Pixbuf, 'new_from_stream_async', 'new_from_stream_finish');

const NOT_RUNNING = 'The Tessary widget is not running';
const SHORT_REQUEST_SECONDS = 10;

function settingsFile() {
    return Gio.File.new_for_path(
        GLib.build_filenamev([GLib.get_user_config_dir(), 'tessary', 'widget.toml']));
}

// The folder a host started by its user unit writes its status into: a change there says a
// host may have started, so the next attempt need not wait for its turn.
function outFolder() {
    return Gio.File.new_for_path(
        GLib.build_filenamev([GLib.get_user_state_dir(), 'tessary', 'widget-out']));
}

// The next line as text (null at the end), through the UTF-8 reader: the promise form that
// gjs gives read_line_async itself yields bytes.
function readLine(lines, cancellable) {
    return new Promise((resolve, reject) => {
        lines.read_line_async(GLib.PRIORITY_DEFAULT, cancellable, (source, result) => {
            try {
                resolve(source.read_line_finish_utf8(result)[0]);
            } catch (error) {
                reject(error);
            }
        });
    });
}

function isCancelled(error) {
    return error instanceof GLib.Error && error.matches(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED);
}

// The host answered something other than what a host says, or closed the stream.
class HostGone extends Error {}

// The link to one host: connects, follows the event stream, and tells the view what the host
// shows (or that it is not there). Reconnects with a growing wait while the host is away.
class HostLink {
    constructor(view) {
        this._view = view;
        this._session = new Soup.Session({timeout: 0, idle_timeout: 0});
        this._attempt = 0;
        this._retrySource = 0;
        this._cancellable = null;
        this._stopped = false;
        this._settings = Live.readSettings(null);
        this._monitor = null;
        this._lookingForFolder = false;
        this._folderCancellable = new Gio.Cancellable();
        this._watchOutFolder();
    }

    get settings() {
        return this._settings;
    }

    get pageAddress() {
        return `http://127.0.0.1:${this._settings.servePort}/`;
    }

    start() {
        this._connect().catch(error => this._lost(error));
    }

    stop() {
        this._stopped = true;
        if (this._retrySource) {
            GLib.source_remove(this._retrySource);
            this._retrySource = 0;
        }
        this._cancellable?.cancel();
        this._cancellable = null;
        this._folderCancellable.cancel();
        this._monitor?.cancel();
        this._monitor = null;
        this._session.abort();
        this._short?.abort();
    }

    async _readSettings(cancellable) {
        try {
            const [contents] = await settingsFile().load_contents_async(cancellable);
            return Live.readSettings(new TextDecoder().decode(contents));
        } catch (error) {
            if (isCancelled(error))
                throw error;
            return Live.readSettings(null);  // no settings file: the host's defaults
        }
    }

    _message(method, path) {
        const message = Soup.Message.new(method, `http://127.0.0.1:${this._settings.servePort}${path}`);
        if (method === 'POST')
            message.request_headers.append('Origin', `http://127.0.0.1:${this._settings.servePort}`);
        return message;
    }

    // A short request's body, or an error naming its status.
    async _fetch(path, cancellable, method = 'GET') {
        const message = this._message(method, path);
        const bytes = await this._shortSession().send_and_read_async(
            message, GLib.PRIORITY_DEFAULT, cancellable);
        if (message.status_code < 200 || message.status_code >= 300)
            throw new HostGone(`${method} ${path}: HTTP ${message.status_code}`);
        return bytes;
    }

    _shortSession() {
        if (!this._short)
            this._short = new Soup.Session({timeout: SHORT_REQUEST_SECONDS});
        return this._short;
    }

    async _connect() {
        this._retrySource = 0;
        const cancellable = new Gio.Cancellable();
        this._cancellable = cancellable;
        // Each step resumes on a later turn of the main loop, maybe after stop(): nothing is
        // shown once the link is cancelled.
        const step = async promise => {
            const value = await promise;
            cancellable.set_error_if_cancelled();
            return value;
        };
        this._settings = await step(this._readSettings(cancellable));

        const message = this._message('GET', '/events');
        message.request_headers.append('Accept', 'text/event-stream');
        const stream = await step(this._session.send_async(message, GLib.PRIORITY_DEFAULT, cancellable));
        if (message.status_code !== 200) {
            stream.close_async(GLib.PRIORITY_DEFAULT, null, null);
            throw new HostGone(`GET /events: HTTP ${message.status_code}`);
        }
        // The stream is open: what the page says now, then every change after it.
        const decoder = new TextDecoder();
        const text = async path => decoder.decode((await step(this._fetch(path, cancellable))).get_data());
        const page = Live.readPageInfo(await text('/'));
        const status = JSON.parse(await text('/current.json'));
        this._attempt = 0;
        this._view.showHost(page, status);

        const parser = new Live.EventStreamParser((kind, data) => {
            if (['entry', 'timeline', 'failure', 'reloading'].includes(kind))
                this._view.showStatus(JSON.parse(data));
        });
        const lines = new Gio.DataInputStream({base_stream: stream, close_base_stream: true});
        try {
            for (;;) {
                // eslint-disable-next-line no-await-in-loop
                const line = await step(readLine(lines, cancellable));
                if (line === null)
                    break;
                parser.feedLine(line);
            }
        } finally {
            lines.close_async(GLib.PRIORITY_DEFAULT, null, null);
        }
        throw new HostGone('the host closed the event stream');
    }

    _lost(error) {
        if (this._stopped || isCancelled(error))
            return;
        // A host that is not there, or went away, is the quiet line's business; anything
        // else is a fault worth a line in the journal.
        if (!(error instanceof GLib.Error) && !(error instanceof HostGone))
            logError(error, 'Tessary widget');
        this._cancellable = null;
        this._view.showNotRunning();
        this._watchOutFolder();  // a host may have made it since
        this._scheduleRetry(Live.backoffSeconds(this._attempt++));
    }

    _scheduleRetry(seconds) {
        if (this._stopped || this._retrySource || this._cancellable)
            return;
        this._retrySource = GLib.timeout_add_seconds(GLib.PRIORITY_DEFAULT, seconds, () => {
            this._retrySource = 0;
            this.start();
            return GLib.SOURCE_REMOVE;
        });
    }

    // Watches the host's output folder once it exists (asked without blocking; a missing path
    // is not watched, since GIO would poll for it).
    _watchOutFolder() {
        if (this._monitor || this._lookingForFolder || this._stopped)
            return;
        this._lookingForFolder = true;
        const folder = outFolder();
        folder.query_info_async('standard::type', Gio.FileQueryInfoFlags.NONE,
            GLib.PRIORITY_LOW, this._folderCancellable, (source, result) => {
                this._lookingForFolder = false;
                try {
                    if (source.query_info_finish(result).get_file_type() !== Gio.FileType.DIRECTORY)
                        return;
                    this._monitor = source.monitor_directory(Gio.FileMonitorFlags.NONE, null);
                } catch (error) {
                    return;  // not there (yet), or cancelled: the timer alone
                }
                this._monitor.connect('changed', () => {
                    if (this._retrySource && !this._cancellable) {
                        GLib.source_remove(this._retrySource);
                        this._retrySource = 0;
                        this._attempt = 0;
                        this.start();
                    }
                });
            });
    }

    async picture(path, cancellable) {
        const bytes = await this._fetch(path, cancellable);
        const input = Gio.MemoryInputStream.new_from_bytes(bytes);
        return GdkPixbuf.Pixbuf.new_from_stream_async(input, cancellable);
    }

    reload() {
        this._fetch('/reload', null, 'POST').catch(error =>
            log(`Tessary widget: the host refused the reload (${error.message})`));
    }
}

// The actors: one frame per family in the background layer, each tweet a link over its
// picture, a stale mark, a menu, and the quiet line while no host answers.
class WidgetView {
    constructor() {
        this._scheme = new Gio.Settings({schema_id: 'org.gnome.desktop.interface'});
        this._page = null;
        this._status = null;
        this._frames = new Map();
        this._pictures = new Map();  // picture path -> pixbuf, for the shown entry only
        this._cancellable = new Gio.Cancellable();
        this._signals = [];

        this._line = new St.Label({
            name: 'tessary-widget-not-running',
            style_class: 'tessary-widget-quiet-line',
            text: NOT_RUNNING,
            visible: false,
        });
        this._line.clutter_text.ellipsize = 0;
        Main.layoutManager._backgroundGroup.add_child(this._line);

        this._menu = new PopupMenu.PopupMenu(Main.layoutManager.dummyCursor, 0, St.Side.TOP);
        this._menu.addAction('Reload now', () => this._link.reload());
        this._menu.addAction('Open the live page', () => this._open(this._link.pageAddress));
        this._menu.actor.name = 'tessary-widget-menu';
        Main.uiGroup.add_child(this._menu.actor);
        this._menu.actor.hide();
        this._menuManager = new PopupMenu.PopupMenuManager(Main.layoutManager.dummyCursor);
        this._menuManager.addMenu(this._menu);

        this._connect(this._scheme, 'changed::color-scheme', () => this._showPictures());
        this._connect(Main.layoutManager, 'monitors-changed', () => this._place());
        this._connect(St.ThemeContext.get_for_stage(global.stage), 'notify::scale-factor',
            () => this._place());

        this._link = new HostLink(this);
        this._link.start();
    }

    destroy() {
        this._link.stop();
        this._cancellable.cancel();
        for (const [object, id] of this._signals)
            object.disconnect(id);
        this._signals = [];
        this._menuManager.removeMenu(this._menu);
        this._menu.destroy();
        for (const frame of this._frames.values())
            frame.actor.destroy();
        this._frames.clear();
        this._pictures.clear();
        this._line.destroy();
    }

    _connect(object, signal, callback) {
        this._signals.push([object, object.connect(signal, callback)]);
    }

    get _dark() {
        return Live.isDarkScheme(this._scheme.get_string('color-scheme'));
    }

    get _scale() {
        return St.ThemeContext.get_for_stage(global.stage).scale_factor;
    }

    showHost(page, status) {
        this._page = page;
        this._line.hide();
        const families = this._link.settings.families;
        for (const [family, frame] of this._frames) {
            if (!families.includes(family)) {
                frame.actor.destroy();
                this._frames.delete(family);
            }
        }
        for (const family of families) {
            if (!this._frames.has(family))
                this._frames.set(family, this._makeFrame(family));
        }
        this._place();
        this.showStatus(status);
    }

    showStatus(status) {
        if (!status || typeof status !== 'object')
            return;
        if (!this._status || this._status.shown !== status.shown) {
            this._pictures.clear();
            this._cancellable.cancel();
            this._cancellable = new Gio.Cancellable();
        }
        this._status = status;
        for (const [family, frame] of this._frames) {
            const render = status.renders ? status.renders[family] : null;
            this._showLinks(frame, render);
            frame.mark.visible = !!status.stale;
            frame.actor.accessible_name =
                Live.widgetAccessibleName(this._page.title, family, render, status);
            frame.actor.show();
        }
        this._showPictures();
    }

    showNotRunning() {
        this._cancellable.cancel();
        this._cancellable = new Gio.Cancellable();
        this._status = null;
        this._pictures.clear();
        for (const frame of this._frames.values()) {
            frame.actor.hide();
            frame.actor.set_content(null);
        }
        this._line.show();
        this._place();
    }

    _makeFrame(family) {
        const actor = new St.Widget({
            name: `tessary-widget-${family}`,
            style_class: 'tessary-widget-frame',
            reactive: true,
            accessible_role: Atk.Role.PANEL,
            visible: false,
        });
        actor.set_content_scaling_filters(Clutter.ScalingFilter.TRILINEAR,
            Clutter.ScalingFilter.LINEAR);
        actor.connect('button-press-event', (_actor, event) => {
            if (event.get_button() !== Clutter.BUTTON_SECONDARY)
                return Clutter.EVENT_PROPAGATE;
            const [x, y] = event.get_coords();
            this._openMenu(x, y);
            return Clutter.EVENT_STOP;
        });
        actor.connect('key-press-event', (_actor, event) => {
            const symbol = event.get_key_symbol();
            const shift = (event.get_state() & Clutter.ModifierType.SHIFT_MASK) !== 0;
            if (symbol === Clutter.KEY_Menu || (shift && symbol === Clutter.KEY_F10)) {
                const [x, y] = actor.get_transformed_position();
                this._openMenu(x, y);
                return Clutter.EVENT_STOP;
            }
            return Clutter.EVENT_PROPAGATE;
        });
        const mark = new St.Bin({
            style_class: 'tessary-widget-stale-mark',
            visible: false,
            child: new St.Label({
                text: '!',
                x_align: Clutter.ActorAlign.CENTER,
                y_align: Clutter.ActorAlign.CENTER,
            }),
        });
        actor.add_child(mark);
        Main.layoutManager._backgroundGroup.add_child(actor);
        return {family, actor, mark, links: []};
    }

    _openMenu(x, y) {
        Main.layoutManager.setDummyCursorGeometry(x, y, 0, 0);
        this._menu.open(true);
    }

    _open(url) {
        const target = url === this._link.pageAddress ? url : Live.webLink(url);
        if (!target)
            return;
        try {
            Gio.AppInfo.launch_default_for_uri(target, global.create_app_launch_context(0, -1));
        } catch (error) {
            log(`Tessary widget: no browser opened ${target}: ${error.message}`);
        }
    }

    // The tweets as links over the picture: the whole widget opens its tweet, each card of
    // the large one its own; each is named by what the widget shows of it.
    _showLinks(frame, render) {
        for (const link of frame.links)
            link.destroy();
        frame.links = [];
        if (!render)
            return;
        const scale = this._scale;
        const whole = Live.webLink(render.widgetURL);
        const add = (url, label, rect) => {
            const button = new St.Button({
                style_class: 'tessary-widget-link',
                reactive: true,
                can_focus: true,
                track_hover: true,
                accessible_role: Atk.Role.LINK,
                accessible_name: label,
                x: Math.round(rect[0] * scale),
                y: Math.round(rect[1] * scale),
                width: Math.round(rect[2] * scale),
                height: Math.round(rect[3] * scale),
            });
            button.connect('clicked', () => this._open(url));
            frame.actor.insert_child_below(button, frame.mark);
            frame.links.push(button);
        };
        if (whole) {
            const size = frame.actor.get_size();
            add(whole, render.spoken || whole, [0, 0, size[0] / scale, size[1] / scale]);
        }
        for (const link of render.links || []) {
            const url = Live.webLink(link.url);
            if (url && Array.isArray(link.rect) && link.rect.length === 4 &&
                link.rect.every(Number.isFinite))
                add(url, typeof link.label === 'string' && link.label ? link.label : url, link.rect);
        }
    }

    _showPictures() {
        if (!this._status)
            return;
        const dark = this._dark;
        const cancellable = this._cancellable;
        for (const [family, frame] of this._frames) {
            const path = Live.picturePath(this._status.shown, family, dark);
            if (!path)
                continue;
            const known = this._pictures.get(path);
            if (known) {
                this._setPicture(frame, known);
                continue;
            }
            this._link.picture(path, cancellable).then(pixbuf => {
                if (cancellable.is_cancelled())
                    return;
                this._pictures.set(path, pixbuf);
                if (Live.isDarkScheme(this._scheme.get_string('color-scheme')) === dark)
                    this._setPicture(frame, pixbuf);
            }).catch(error => {
                if (!isCancelled(error) && !cancellable.is_cancelled())
                    log(`Tessary widget: no picture ${path}: ${error.message}`);
            });
        }
    }

    _setPicture(frame, pixbuf) {
        const image = St.ImageContent.new_with_preferred_size(pixbuf.width, pixbuf.height);
        image.set_bytes(pixbuf.read_pixel_bytes(),
            pixbuf.has_alpha ? Cogl.PixelFormat.RGBA_8888 : Cogl.PixelFormat.RGB_888,
            pixbuf.width, pixbuf.height, pixbuf.rowstride);
        frame.actor.set_content(image);
    }

    _place() {
        const monitor = Main.layoutManager.primaryMonitor;
        if (!monitor)
            return;
        const scale = this._scale;
        const settings = this._link.settings;
        const families = [...this._frames.keys()];
        for (const place of Live.placeWidgets(settings, this._page, families, monitor, scale)) {
            const frame = this._frames.get(place.family);
            frame.actor.set_position(place.x, place.y);
            frame.actor.set_size(place.width, place.height);
            // The mark's centre 18 points from the top right corner, as on the desktop windows.
            frame.mark.set_position(place.width - Math.round(26.5 * scale), Math.round(9.5 * scale));
        }
        // The quiet line stands where the first widget would.
        const [line] = Live.placeWidgets(settings, null, [settings.families[0]], monitor, scale);
        const [, lineWidth] = this._line.get_preferred_width(-1);
        const right = settings.corner.endsWith('right');
        const [, lineHeight] = this._line.get_preferred_height(-1);
        this._line.set_position(right ? line.x + line.width - lineWidth : line.x,
            settings.corner.startsWith('bottom') ? line.y + line.height - lineHeight : line.y);
        if (this._status)
            this.showStatus(this._status);
    }
}

class Extension {
    enable() {
        this._view = new WidgetView();
    }

    disable() {
        this._view?.destroy();
        this._view = null;
    }
}

/* exported init */
function init() {
    return new Extension();
}
