// The GNOME extension's plain parts under plain gjs: reading the widget's settings file, the
// event stream's lines, the live page's sizes, where the widgets stand, and which addresses
// a click may open.
//
//   gjs -I gnome-extension tests/gnome/live_widget_test.js
'use strict';

const System = imports.system;
const Live = imports.liveWidget;

let passed = 0;
let failed = 0;

function same(actual, expected, what) {
    const a = JSON.stringify(actual);
    const e = JSON.stringify(expected);
    if (a === e) {
        passed++;
    } else {
        failed++;
        printerr(`FAIL ${what}\n  expected ${e}\n  got      ${a}`);
    }
}

const defaults = Live.readSettings(null);

// The settings file: the keys the extension shares with the host, as the host reads them;
// what the host would refuse keeps the default, and no other key is kept.
const settingsCases = [
    ['no file', null, {}],
    ['an empty file', '', {}],
    ['the port', 'serve_port = 47999\n', {servePort: 47999}],
    ['the port beside a secret, with comments',
        '# mine\nconsumer_key = "abc"\nconsumer_secret_file = "/x"\nserve_port = 5000 # here\n',
        {servePort: 5000}],
    ['a port out of range', 'serve_port = 70000\n', {}],
    ['a port as text', 'serve_port = "5000"\n', {}],
    ['families as a list', 'desktop_families = "systemLarge"\n', {families: ['systemLarge']}],
    ['families as an array', "desktop_families = ['systemLarge', \"systemMedium\"]\n",
        {families: ['systemLarge', 'systemMedium']}],
    ['families with spaces', 'desktop_families = "systemMedium, systemLarge"\n',
        {families: ['systemMedium', 'systemLarge']}],
    ['an unknown family', 'desktop_families = "systemSmall"\n', {}],
    ['a family twice', 'desktop_families = "systemLarge,systemLarge"\n', {}],
    ['no family', 'desktop_families = []\n', {}],
    ['a corner with margins', 'desktop_position = "bottom-left 10 20"\n',
        {corner: 'bottom-left', marginX: 10, marginY: 20}],
    ['a corner without margins', 'desktop_position = "bottom-left"\n', {}],
    ['an unknown corner', 'desktop_position = "middle 1 2"\n', {}],
    ['a negative margin', 'desktop_position = "top-left -1 2"\n', {}],
    ['a margin past the limit', 'desktop_position = "top-left 10001 2"\n', {}],
    ['an escaped string', 'desktop_position = "top-left\\u0020 1 2"\n',
        {corner: 'top-left', marginX: 1, marginY: 2}],
    ['an unterminated string', 'desktop_position = "top-left 1 2\n', {}],
    ['trailing words', 'serve_port = 5000 6000\n', {}],
    ['a key inside a table', '[other]\nserve_port = 5000\n', {}],
    ['Windows line ends', 'serve_port = 5001\r\n', {servePort: 5001}],
];
for (const [what, text, changes] of settingsCases)
    same(Live.readSettings(text), {...defaults, ...changes}, `settings: ${what}`);

// The event stream, fed line by line as the host writes it.
const streamCases = [
    ['one event', ['retry: 1000', '', 'id: 3', 'event: entry', 'data: {"a":1}', ''],
        [['entry', '{"a":1}']]],
    ['a keep-alive between events',
        ['event: failure', 'data: {}', '', ': still here', '', 'event: timeline', 'data: 2', ''],
        [['failure', '{}'], ['timeline', '2']]],
    ['carriage returns', ['event: entry\r', 'data: x\r', '\r'], [['entry', 'x']]],
    ['data on two lines', ['data: a', 'data: b', ''], [['message', 'a\nb']]],
    ['no space after the colon', ['event:reloading', 'data:{}', ''], [['reloading', '{}']]],
    ['an event cut off before its blank line', ['event: entry', 'data: x'], []],
    ['a blank line alone', [''], []],
];
for (const [what, lines, expected] of streamCases) {
    const events = [];
    const parser = new Live.EventStreamParser((kind, data) => events.push([kind, data]));
    for (const line of lines)
        parser.feedLine(line);
    same(events, expected, `stream: ${what}`);
}

// The page's title and each family's size, from the page's own markup.
const page = '<title>My &amp; Widget</title>' +
    '<figure class="widget" data-family="systemMedium" id="systemMedium">' +
    '<div class="frame" style="width:338px;height:158px"></div></figure>\n' +
    '<figure class="widget" data-family="systemLarge" id="systemLarge">' +
    '<div class="frame" style="width:400px;height:420.5px"></div></figure>';
same(Live.readPageInfo(page), {
    title: 'My & Widget',
    sizes: {systemMedium: {width: 338, height: 158}, systemLarge: {width: 400, height: 420.5}},
}, 'page: title and sizes');
same(Live.readPageInfo(null), {title: 'Widget', sizes: {}}, 'page: none');
same(Live.readPageInfo('<title> </title><div data-family="other">'), {title: 'Widget', sizes: {}},
    'page: nothing known');

// Where the widgets stand: from the corner, the first family nearest it, 12 points apart,
// at the monitor's scale and on its place in the stage.
const info = {sizes: {systemMedium: {width: 300, height: 100}, systemLarge: {width: 300, height: 200}}};
const area = {x: 0, y: 0, width: 1000, height: 800};
const placeCases = [
    ['top-right', 1, area, [
        {family: 'systemMedium', x: 676, y: 48, width: 300, height: 100},
        {family: 'systemLarge', x: 364, y: 48, width: 300, height: 200}]],
    ['top-left', 1, area, [
        {family: 'systemMedium', x: 24, y: 48, width: 300, height: 100},
        {family: 'systemLarge', x: 336, y: 48, width: 300, height: 200}]],
    ['bottom-right', 1, area, [
        {family: 'systemMedium', x: 676, y: 652, width: 300, height: 100},
        {family: 'systemLarge', x: 364, y: 552, width: 300, height: 200}]],
    ['bottom-left', 2, {x: 0, y: 0, width: 2000, height: 1600}, [
        {family: 'systemMedium', x: 48, y: 1304, width: 600, height: 200},
        {family: 'systemLarge', x: 672, y: 1104, width: 600, height: 400}]],
    ['top-left', 1, {x: 1920, y: 100, width: 1000, height: 800}, [
        {family: 'systemMedium', x: 1944, y: 148, width: 300, height: 100},
        {family: 'systemLarge', x: 2256, y: 148, width: 300, height: 200}]],
];
for (const [corner, scale, on, expected] of placeCases) {
    same(Live.placeWidgets({corner, marginX: 24, marginY: 48}, info,
        ['systemMedium', 'systemLarge'], on, scale), expected,
    `place: ${corner} at scale ${scale} on ${JSON.stringify(on)}`);
}
same(Live.placeWidgets({corner: 'top-left', marginX: 0, marginY: 0}, null, ['systemLarge'], area, 1),
    [{family: 'systemLarge', x: 0, y: 0, width: 338, height: 354}], 'place: the host\'s own sizes');

// A click opens web addresses only.
const linkCases = [
    ['https://twitter.com/a/status/1', 'https://twitter.com/a/status/1'],
    ['HTTP://example.com/', 'HTTP://example.com/'],
    ['file:///etc/passwd', null],
    ['javascript:alert(1)', null],
    ['https://a b', null],
    ['', null],
    [null, null],
    [42, null],
];
for (const [url, expected] of linkCases)
    same(Live.webLink(url), expected, `link: ${JSON.stringify(url)}`);

// Picture addresses name a known family and a whole number only.
same(Live.picturePath(7, 'systemLarge', true), '/pictures/7/systemLarge-dark.png', 'picture: dark');
same(Live.picturePath(0, 'systemMedium', false), '/pictures/0/systemMedium-light.png',
    'picture: light');
same(Live.picturePath(1.5, 'systemMedium', false), null, 'picture: not a whole number');
same(Live.picturePath(-1, 'systemMedium', false), null, 'picture: negative');
same(Live.picturePath(1, '../x', false), null, 'picture: not a family');

// What a screen reader says of a widget.
same(Live.widgetAccessibleName('W', 'systemMedium', {spoken: 'Ann, @ann, hello'}, {stale: false}),
    'W, Medium: Ann, @ann, hello', 'name: fresh');
same(Live.widgetAccessibleName('W', 'systemLarge', null, {stale: true, reason: 'HTTP 503'}),
    'W, Large. Not up to date: HTTP 503', 'name: stale');
same(Live.widgetAccessibleName('W', 'systemLarge', {}, {stale: true, reason: null}),
    'W, Large. Not up to date: the last reload failed', 'name: stale without a reason');
// Signed out or refused: the way in is the menu's live page, not the host's terminal command.
same(Live.widgetAccessibleName('W', 'systemMedium', {}, {stale: true, account: 'gone',
    reason: 'Nobody is signed in: run `tessaryctl login`'}),
    'W, Medium. Not up to date: Nobody is signed in: choose \u201cOpen the live page\u201d in ' +
    'the widget\u2019s menu and sign in there', 'name: signed out');
same(Live.widgetAccessibleName('W', 'systemMedium', {}, {stale: true, account: 'refused',
    reason: 'The service refused the sign-in (HTTP 401): run `tessaryctl login`'}),
    'W, Medium. Not up to date: The service refused the sign-in (HTTP 401): choose ' +
    '\u201cOpen the live page\u201d in the widget\u2019s menu and sign in there again',
    'name: refused');
// Gone for another reason (the credential is another service's): said as the host says it.
same(Live.widgetAccessibleName('W', 'systemMedium', {}, {stale: true, account: 'gone',
    reason: 'The sign-in was made with A but the settings name B'}),
    'W, Medium. Not up to date: The sign-in was made with A but the settings name B',
    'name: gone, another service');

// The waits between attempts to reach a host that is not there.
same([0, 1, 2, 3, 4, 5, 20].map(Live.backoffSeconds), [1, 2, 4, 8, 10, 10, 10], 'backoff');
same(['prefer-dark', 'default', 'prefer-light', ''].map(Live.isDarkScheme),
    [true, false, false, false], 'colour scheme');

print(`${passed} passed, ${failed} failed`);
System.exit(failed === 0 ? 0 : 1);
