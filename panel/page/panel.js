// The live panel's page: draws what the app's device and controllers feel as
// it happens, and sends the person's requests to the app. No framework, no
// network beyond the panel's own socket.
'use strict';
(() => {
  // Where things stand on the timeline: lanes stacked top to bottom, each on
  // its own 0…1 scale, time running right to left from now.
  const L = { width: 720, left: 120, right: 12, top: 10, laneHeight: 56, gap: 22 };
  const plotWidth = () => L.width - L.left - L.right;
  let colors = { background: '#ffffff', grid: '#e6e6e6', intensity: '#8cb3f2', intensityEdge: '#264da6', sharpness: '#8cd9a6',
    sharpnessEdge: '#1a1a1a', tap: '#e67319', audio: '#c7c7c7', heavy: '#cc8cd9', heavyEdge: '#80408c', light: '#f2cc73',
    lightEdge: '#b38019', axis: '#404040' };
  let windowMs = 10000;

  const sources = new Map(); // name → {motors, events: Map(id → event), steps: [[t, heavy, light]]}
  let serverNow = 0, localAt = 0, frozenAt = null;
  let controllers = [];
  const pending = new Map();
  let nextId = 1;
  let socket = null;

  const $ = (id) => document.getElementById(id);
  const now = () => frozenAt !== null ? frozenAt : serverNow + (performance.now() - localAt);

  function source(name) {
    let s = sources.get(name);
    if (!s) {
      s = { motors: false, events: new Map(), steps: [] };
      sources.set(name, s);
    }
    return s;
  }

  function take(change) {
    const [name, t, kind, id, type, intensity, sharpness, duration, heavy, light] = change;
    const s = source(name);
    if (heavy !== null && light !== null) {
      s.motors = true;
      s.steps.push([t, heavy, light]);
      return;
    }
    if (kind === 1) {
      s.events.set(id, { start: t, end: null, type, intensity, sharpness });
    } else {
      const e = s.events.get(id);
      if (e) e.end = t;
      // Its start was before what the panel holds: drawn from its duration.
      else s.events.set(id, { start: t - duration * 1000, end: t, type, intensity, sharpness });
    }
  }

  function prune() {
    const horizon = now() - windowMs - 1000;
    for (const s of sources.values()) {
      for (const [id, e] of s.events) if (e.end !== null && e.end < horizon) s.events.delete(id);
      let keep = 0;
      while (keep + 1 < s.steps.length && s.steps[keep + 1][0] < horizon) keep++;
      if (keep > 0) s.steps.splice(0, keep);
    }
  }

  // The lanes, in order: the device's, then each controller's by number.
  function lanes() {
    const names = ['device'];
    const numbers = new Set(controllers.map((c) => 'controller' + c.number));
    for (const name of sources.keys()) if (name !== 'device') numbers.add(name);
    const rest = [...numbers].sort((a, b) => (parseInt(a.replace(/\D/g, ''), 10) || 0) - (parseInt(b.replace(/\D/g, ''), 10) || 0) || a.localeCompare(b));
    const out = [];
    for (const name of names.concat(rest)) {
      const s = sources.get(name);
      const motors = name !== 'device' && (!s || s.motors || s.events.size === 0);
      const labels = motors ? ['heavy motor', 'light motor'] : ['intensity', 'sharpness'];
      for (let i = 0; i < 2; i++) {
        const index = out.length;
        const top = L.top + index * (L.laneHeight + L.gap) + L.gap;
        out.push({ source: name, kind: motors ? (i ? 'light' : 'heavy') : (i ? 'sharpness' : 'intensity'), label: name + ': ' + labels[i],
          top, bottom: top + L.laneHeight, left: L.left, right: L.width - L.right });
      }
    }
    return out;
  }

  const xOf = (t, at) => L.left + plotWidth() - ((at - t) / windowMs) * plotWidth();
  const yOf = (lane, v) => lane.bottom - Math.max(0, Math.min(1, v)) * L.laneHeight;

  function bar(ctx, lane, x0, x1, v, fill, edge) {
    x0 = Math.max(lane.left, x0);
    x1 = Math.min(lane.right, x1);
    if (x1 < x0) return;
    const y = yOf(lane, v);
    ctx.fillStyle = fill;
    ctx.fillRect(x0, y, Math.max(1, x1 - x0), lane.bottom - y);
    ctx.fillStyle = edge;
    ctx.fillRect(x0, y, Math.max(1, x1 - x0), 1);
  }

  function draw() {
    const canvas = $('timeline');
    const all = lanes();
    const height = L.top + all.length * (L.laneHeight + L.gap) + 24;
    if (canvas.height !== height) canvas.height = height;
    const ctx = canvas.getContext('2d');
    const at = now();
    ctx.fillStyle = colors.background;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.font = '11px sans-serif';
    for (const lane of all) {
      // Grid at each second, moving with time.
      ctx.fillStyle = colors.grid;
      for (let t = Math.floor(at / 1000) * 1000; t > at - windowMs; t -= 1000) ctx.fillRect(Math.round(xOf(t, at)), lane.top, 1, L.laneHeight);
      ctx.fillStyle = colors.axis;
      ctx.fillText(lane.label, lane.left, lane.top - 5);
      ctx.fillText('1', lane.left - 12, lane.top + 9);
      ctx.fillText('0', lane.left - 12, lane.bottom);
      const s = sources.get(lane.source);
      if (s && (lane.kind === 'heavy' || lane.kind === 'light')) {
        const level = lane.kind === 'heavy' ? 1 : 2;
        const fill = colors[lane.kind], edge = colors[lane.kind + 'Edge'];
        for (let i = 0; i < s.steps.length; i++) {
          const end = i + 1 < s.steps.length ? s.steps[i + 1][0] : at;
          if (s.steps[i][level] > 0) bar(ctx, lane, xOf(s.steps[i][0], at), xOf(end, at), s.steps[i][level], fill, edge);
        }
      } else if (s) {
        const upper = lane.kind === 'intensity';
        // Taps last, so a spike shows over a band that starts just after it.
        const events = [...s.events.values()].sort((a, b) => (a.type === 'HapticTransient') - (b.type === 'HapticTransient'));
        for (const e of events) {
          const tap = e.type === 'HapticTransient', audio = e.type.startsWith('Audio');
          const x0 = xOf(e.start, at);
          // A tap is a spike: at least two pixels, whatever its length.
          const x1 = Math.max(x0 + (tap ? 2 : 1), xOf(e.end === null ? at : e.end, at));
          const fill = tap ? colors.tap : upper ? (audio ? colors.audio : colors.intensity) : colors.sharpness;
          const edge = tap ? colors.tap : upper ? colors.intensityEdge : colors.sharpnessEdge;
          bar(ctx, lane, x0, x1, upper ? e.intensity : e.sharpness, fill, edge);
        }
      }
      ctx.strokeStyle = colors.axis;
      ctx.strokeRect(lane.left - 0.5, lane.top - 0.5, lane.right - lane.left + 1, L.laneHeight + 1);
    }
    ctx.fillStyle = colors.axis;
    ctx.fillText('now', L.width - L.right - 20, height - 8);
    ctx.fillText('−' + windowMs / 1000 + ' s', L.left, height - 8);
  }

  function frame() {
    if (frozenAt === null) {
      prune();
      draw();
    }
    requestAnimationFrame(frame);
  }

  function say(ok, text) {
    const m = $('message');
    m.className = ok ? 'ok' : 'error';
    m.textContent = text;
  }

  function request(body, done) {
    if (!socket || socket.readyState !== WebSocket.OPEN) {
      say(false, 'not connected to the app');
      return;
    }
    const id = nextId++;
    pending.set(id, done || ((ok, message) => say(ok, message)));
    socket.send(JSON.stringify(Object.assign({ id }, body)));
  }

  function showStatus(s) {
    $('launch-screen').textContent = s.launchScreen;
    $('storefront').textContent = s.storefront === null ? 'none' : s.storefront;
    $('pages').textContent = String(s.pages);
    const table = $('configuration');
    table.replaceChildren(...Object.keys(s.configuration).sort().map((key) => {
      const row = document.createElement('tr');
      const k = document.createElement('td'), v = document.createElement('td');
      k.textContent = key;
      v.textContent = s.configuration[key];
      row.append(k, v);
      return row;
    }));
    controllers = s.controllers;
    const list = $('controllers');
    if (!controllers.length) {
      const none = document.createElement('li');
      none.className = 'none';
      none.textContent = 'none connected';
      list.replaceChildren(none);
      return;
    }
    list.replaceChildren(...controllers.map((c) => {
      const item = document.createElement('li');
      const name = document.createElement('span');
      name.textContent = 'controller' + c.number + ': ' + c.name + (c.virtual ? ' (virtual)' : '');
      item.append(name);
      if (c.virtual) {
        const detach = document.createElement('button');
        detach.type = 'button';
        detach.textContent = 'Detach';
        detach.dataset.controller = String(c.number);
        detach.addEventListener('click', () => request({ op: 'detach', controller: c.number }));
        item.append(detach);
      }
      return item;
    }));
  }

  function addLines(lines) {
    const list = $('console');
    const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
    for (const [level, text] of lines) {
      const item = document.createElement('li');
      item.className = level;
      item.textContent = text;
      list.append(item);
    }
    while (list.children.length > 500) list.firstChild.remove();
    if (atEnd) list.scrollTop = list.scrollHeight;
  }

  function received(message) {
    if (typeof message.now === 'number') {
      serverNow = message.now;
      localAt = performance.now();
    }
    switch (message.type) {
      case 'hello':
        colors = Object.assign(colors, message.colors);
        windowMs = message.windowSeconds * 1000;
        $('window-seconds').textContent = String(message.windowSeconds);
        legend();
        break;
      case 'batch':
        for (const c of message.changes) take(c);
        if (message.lines.length) addLines(message.lines);
        if (message.dropped) $('dropped').textContent = 'the app dropped ' + message.dropped + ' changes for the panel';
        break;
      case 'status':
        showStatus(message);
        break;
      case 'dropped':
        $('dropped').textContent = message.count + ' updates missed (this page was slow)';
        break;
      case 'reply': {
        const done = pending.get(message.id);
        pending.delete(message.id);
        (done || ((ok, text) => say(ok, text)))(message.ok, message.message);
        break;
      }
    }
  }

  function legend() {
    const entries = [['intensity', 'continuous'], ['tap', 'tap'], ['sharpness', 'sharpness'], ['heavy', 'heavy motor'], ['light', 'light motor']];
    $('legend').replaceChildren(...entries.map(([key, text]) => {
      const span = document.createElement('span');
      const swatch = document.createElement('i');
      swatch.style.background = colors[key];
      span.append(swatch, text);
      return span;
    }));
  }

  // The token comes once, in the address the app printed. It is taken out of
  // the address bar and the history at once, and kept only in this tab's
  // session store (one origin's: this port's, so a reload finds it and no
  // other server does); never in a cookie, which the browser would hand to
  // every server on 127.0.0.1, whatever its port.
  const kTokenKey = 'brivana-panel-token';
  function takeToken() {
    const params = new URLSearchParams(location.search);
    const given = params.get('token');
    if (given === null) {
      try {
        return sessionStorage.getItem(kTokenKey);
      } catch (error) {
        return null;
      }
    }
    params.delete('token');
    const rest = params.toString();
    history.replaceState(history.state, '', location.pathname + (rest ? '?' + rest : '') + location.hash);
    try {
      sessionStorage.setItem(kTokenKey, given);
    } catch (error) {
      // Kept in this page only: a reload will need the printed address again.
    }
    return given;
  }
  const token = takeToken();

  // A browser's socket can't carry a header of ours, so the token goes in the
  // socket's address; it is checked before the socket opens.
  function connect() {
    if (!token) {
      $('connection').textContent = 'no token: open the address the app printed at launch';
      return;
    }
    socket = new WebSocket('ws://' + location.host + '/ws?token=' + encodeURIComponent(token));
    socket.onopen = () => {
      $('connection').textContent = 'connected';
      $('connection').className = 'ok';
    };
    socket.onmessage = (event) => {
      try {
        received(JSON.parse(event.data));
      } catch (error) {
        say(false, 'a message from the app could not be read: ' + error.message);
      }
    };
    socket.onclose = (event) => {
      $('connection').textContent = 'disconnected' + (event.reason ? ' (' + event.reason + ')' : '') + '; retrying';
      $('connection').className = 'bad';
      setTimeout(connect, 2000);
    };
  }

  const kMaxFileBytes = 1 << 20;
  async function playFile(file) {
    if (file.size > kMaxFileBytes - 4096) {
      say(false, file.name + ' is too large for the panel (at most 1 MiB)');
      return;
    }
    playText(file.name, await file.text());
  }
  function playText(name, text) {
    request({ op: 'play', name, text });
  }

  function wire() {
    $('attach').addEventListener('click', () => request({ op: 'attach', name: 'Panel controller' }));
    $('url-form').addEventListener('submit', (event) => {
      event.preventDefault();
      request({ op: 'openURL', url: $('url').value });
    });
    const drop = $('drop');
    drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', (event) => {
      event.preventDefault();
      drop.classList.remove('over');
      const file = event.dataTransfer.files[0];
      if (file) playFile(file);
    });
    $('file').addEventListener('change', (event) => { if (event.target.files[0]) playFile(event.target.files[0]); });
    $('freeze').addEventListener('click', () => freeze(frozenAt === null));
    // Clicks while a reload waits join it (the app runs one for them all).
    $('reload').addEventListener('click', () => {
      say(true, 'reloading…');
      request({ op: 'reload' });
    });
  }

  function freeze(on) {
    frozenAt = on ? now() : null;
    $('freeze').textContent = on ? 'Resume' : 'Pause';
    draw();
  }

  // For tests and the curious: where the lanes are, and what is held.
  window.panel = {
    freeze,
    layout: () => ({ lanes: lanes(), now: now(), windowMs, width: L.width }),
    xOf: (t) => xOf(t, now()),
    yOf: (laneIndex, v) => yOf(lanes()[laneIndex], v),
    sources: () => Object.fromEntries([...sources].map(([name, s]) => [name, {
      motors: s.motors, events: [...s.events.values()], steps: s.steps.slice() }])),
    playText,
  };

  wire();
  legend();
  connect();
  requestAnimationFrame(frame);
})();
