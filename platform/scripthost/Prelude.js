// The script API, installed before the bundle runs. Native entry points
// (__native*) are removed from the global object once captured here.
(function (global, native) {
  'use strict';

  // Printing never throws: a getter that throws, a revoked proxy or a very
  // deep value still prints something.
  var kInspectDepth = 16;
  // Printing is bounded, so a huge value cannot stall the script thread or
  // fill memory: a run of holes is one entry, an array, typed array or object
  // shows its first kInspectItems entries, a string inside a value its first
  // kInspectStringLength characters, and one printed line holds at most
  // kInspectLineBytes bytes of UTF-8; each cut says how much more there was.
  var kInspectItems = 100;
  var kInspectStringLength = 10000;
  var kInspectLineBytes = 1024 * 1024;
  // Slots looked at one by one for the end of a run of holes before the
  // array's own keys are read instead (a sparse array of length 2^32 - 1
  // has few of them).
  var kInspectHoleScan = 10000;
  var hasOwn = Object.prototype.hasOwnProperty;
  function errorWithStack(e) {
    var head = String(e.name) + ': ' + String(e.message);
    var stack = e.stack;
    if (typeof stack !== 'string' || stack === '') return head;
    return head + '\n' + stack.split('\n').map(function (frame) { return '    at ' + frame; }).join('\n');
  }
  function plural(n, word) { return n + ' ' + word + (n === 1 ? '' : 's'); }
  function more(n, word) { return '\u2026 ' + plural(n, 'more ' + word); }
  // `room`: characters of the line left for what is still to print; an array
  // or object adds no more entries once it is used up.
  function newInspection() { return { seen: [], room: kInspectLineBytes }; }
  function inspect(value, state, depth) {
    state = state || newInspection();
    try {
      return inspectValue(value, state, depth || 0);
    } catch (e) {
      return '[' + typeof value + ' that cannot be inspected]';
    }
  }
  function inspectValue(value, state, depth) {
    if (typeof value !== 'object' || value === null || value instanceof Error) {
      var text = typeof value === 'string' ? value
        : typeof value === 'function' ? '[Function ' + (value.name || 'anonymous') + ']'
        : typeof value === 'object' && value !== null ? errorWithStack(value)
        : String(value);
      state.room -= text.length;
      return text;
    }
    if (state.seen.indexOf(value) >= 0) return '[Circular]';
    var isArray = Array.isArray(value);
    var typedName = !isArray && ArrayBuffer.isView(value) && !(value instanceof DataView)
      ? Object.prototype.toString.call(value).slice(8, -1) : null;
    if (depth >= kInspectDepth) return isArray ? '[Array]' : typedName ? '[' + typedName + ']' : '[Object]';
    state.seen.push(value);
    try {
      state.room -= 2;
      if (isArray) return '[' + inspectElements(value, state, depth, true) + ']';
      if (typedName) return typedName + '(' + value.length + ') [' + inspectElements(value, state, depth, false) + ']';
      var keys = Object.keys(value);
      var parts = [];
      for (var i = 0; i < keys.length; ++i) {
        if (parts.length >= kInspectItems || state.room <= 0) {
          parts.push(more(keys.length - i, 'key'));
          break;
        }
        var key = quote(keys[i]);
        state.room -= key.length + 4;
        parts.push(key + ': ' + inspectMember(value, keys[i], state, depth));
      }
      return '{' + parts.join(', ') + '}';
    } finally {
      state.seen.pop();
    }
  }
  // An array's or typed array's entries, a run of holes as one.
  function inspectElements(list, state, depth, mayHaveHoles) {
    var length = list.length;
    var parts = [];
    var ownKeys = null;
    var scanLeft = kInspectHoleScan;
    // The first own index at or after `from`, or the length.
    function nextElement(from) {
      if (!ownKeys) {
        for (; from < length && scanLeft > 0; ++from, --scanLeft)
          if (hasOwn.call(list, from)) return from;
        if (from >= length) return length;
        ownKeys = Object.keys(list);
      }
      // Index keys come first, in ascending order.
      var lo = 0, hi = ownKeys.length;
      while (lo < hi) {
        var mid = (lo + hi) >>> 1;
        if (indexOfKey(ownKeys[mid]) < from) lo = mid + 1; else hi = mid;
      }
      var next = lo < ownKeys.length ? indexOfKey(ownKeys[lo]) : length;
      return next >= from && next < length ? next : length;
    }
    for (var i = 0; i < length;) {
      if (parts.length >= kInspectItems || state.room <= 0) {
        parts.push(more(length - i, 'item'));
        break;
      }
      var next = mayHaveHoles ? nextElement(i) : i;
      state.room -= 2;
      if (next > i) {
        parts.push('<' + plural(next - i, 'empty item') + '>');
        i = next;
      } else {
        parts.push(inspectMember(list, i, state, depth));
        ++i;
      }
    }
    return parts.join(', ');
  }
  // An array index key as a number; any other key as Infinity.
  function indexOfKey(key) {
    var n = Number(key);
    return String(n) === key && n >= 0 && n < 4294967295 && n === Math.floor(n) ? n : Infinity;
  }
  // A string inside a value, quoted, cut at kInspectStringLength characters.
  function quote(text) {
    if (text.length <= kInspectStringLength) return JSON.stringify(text);
    var cut = kInspectStringLength;
    if (isHighSurrogate(text.charCodeAt(cut - 1))) --cut;
    return JSON.stringify(text.slice(0, cut)) + more(text.length - cut, 'character');
  }
  function isHighSurrogate(c) { return c >= 0xd800 && c <= 0xdbff; }
  function inspectMember(object, key, state, depth) {
    var member;
    try {
      member = object[key];
    } catch (e) {
      return '[getter threw ' + inspect(e && e.name) + ']';
    }
    if (typeof member !== 'string') return inspect(member, state, depth + 1);
    var text = quote(member);
    state.room -= text.length;
    return text;
  }
  // The values as one line, cut after kInspectLineBytes bytes of UTF-8.
  function format(values) {
    var state = newInspection();
    var line = { text: '', bytes: 0, cut: 0 };
    for (var i = 0; i < values.length; ++i) {
      if (i) addToLine(line, ' ');
      addToLine(line, inspect(values[i], state));
    }
    return line.cut ? line.text + more(line.cut, 'character') : line.text;
  }
  function addToLine(line, piece) {
    if (line.cut) {
      line.cut += piece.length;
      return;
    }
    var fit = fitInBytes(piece, kInspectLineBytes - line.bytes);
    line.text += fit.units === piece.length ? piece : piece.slice(0, fit.units);
    line.bytes += fit.bytes;
    line.cut = piece.length - fit.units;
  }
  // How many characters of `text` fit in `budget` bytes of UTF-8, and their
  // bytes; a surrogate pair is not split.
  function fitInBytes(text, budget) {
    // Each character is at least one byte: no more than `budget` of them are read.
    var head = text.length > budget ? text.slice(0, budget) : text;
    if (!/[^\x00-\x7f]/.test(head)) return { units: head.length, bytes: head.length };
    var bytes = 0, units = 0;
    while (units < head.length) {
      var c = text.charCodeAt(units);
      var pair = isHighSurrogate(c) && units + 1 < text.length && (text.charCodeAt(units + 1) & 0xfc00) === 0xdc00;
      var size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
      if (bytes + size > budget) break;
      bytes += size;
      units += pair ? 2 : 1;
    }
    return { units: units, bytes: bytes };
  }

  var print = native.print;
  var apply = Reflect.apply;

  // Promise calls in flight, by the id their native function answered: a
  // settlement finds its promise's functions here, and the slot is emptied
  // with it. Native code hands an id out again only once its settlement has
  // run, so the lists stay as long as the most calls ever in flight, and a
  // call costs no entry or object of its own.
  var pendingResolves = [], pendingRejects = [];
  var madeResolve, madeReject;
  function capture(resolve, reject) { madeResolve = resolve; madeReject = reject; }
  function pendingCall(id) {
    var promise = new Promise(capture);
    pendingResolves[id] = madeResolve;
    pendingRejects[id] = madeReject;
    return promise;
  }

  // Every uncaught exception is reported through here.
  function report(prefix, error) {
    native.reportUncaught(prefix + format([error]));
  }

  global.console = {
    log: function () { print('log', format(arguments)); },
    info: function () { print('info', format(arguments)); },
    warn: function () { print('warn', format(arguments)); },
    error: function () { print('error', format(arguments)); },
    debug: function () { print('log', format(arguments)); },
  };

  if (typeof global.performance !== 'object' || global.performance === null) global.performance = {};
  if (typeof global.performance.now !== 'function') global.performance.now = native.now;

  // Timers live here; the native side only keeps the clock.
  var timers = new Map();
  var nextTimerId = 1;
  function addTimer(fn, ms, args, repeats) {
    if (typeof fn !== 'function') throw new TypeError('timer callback must be a function');
    var delay = Number(ms);
    if (!(delay >= 0) || !isFinite(delay)) delay = 0;
    var id = nextTimerId++;
    timers.set(id, { fn: fn, args: args, repeats: repeats });
    native.setTimer(id, delay, repeats);
    return id;
  }
  function clearTimer(id) {
    if (timers.delete(id)) native.clearTimer(id);
  }
  global.setTimeout = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), false); };
  global.setInterval = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), true); };
  global.clearTimeout = clearTimer;
  global.clearInterval = clearTimer;
  if (typeof global.queueMicrotask !== 'function') {
    global.queueMicrotask = function (fn) {
      if (typeof fn !== 'function') throw new TypeError('queueMicrotask needs a function');
      Promise.resolve().then(function () {
        try { fn(); } catch (e) { report('Uncaught ', e); }
      });
    };
  }

  // Events: listeners keyed by module and event name.
  var listeners = new Map();
  function eventKey(moduleName, eventName) { return moduleName + '\u0000' + eventName; }
  // Calls the listeners the event has now, in the order added, each once (a
  // listener removed meanwhile by another is still called); answers how
  // many it reached.
  function dispatchEvent(key, eventName, body, hasBody) {
    var set = listeners.get(key);
    if (!set || set.length === 0) return 0;
    var count = set.length;
    if (count === 1) {
      callListener(set[0].listener, eventName, body, hasBody);
      return 1;
    }
    set = set.slice();
    for (var i = 0; i < count; ++i) callListener(set[i].listener, eventName, body, hasBody);
    return count;
  }
  function callListener(listener, eventName, body, hasBody) {
    try {
      if (hasBody) listener(body); else listener();
    } catch (e) {
      report('Uncaught exception in a listener of "' + eventName + '": ', e);
    }
  }

  var components = new Map();
  var modules = {};

  var host = {
    modules: modules,
    events: {
      addListener: function (moduleName, eventName, listener) {
        if (typeof moduleName !== 'string' || typeof eventName !== 'string')
          throw new TypeError('addListener(moduleName, eventName, listener) takes two names');
        if (typeof listener !== 'function') throw new TypeError('listener must be a function');
        var module = modules[moduleName];
        if (!module) throw new TypeError('No native module named "' + moduleName + '"');
        var key = eventKey(moduleName, eventName);
        var set = listeners.get(key);
        if (!set) listeners.set(key, set = []);
        var entry = { listener: listener };
        set.push(entry);
        if (typeof module.addListener === 'function') module.addListener(eventName);
        var removed = false;
        return {
          remove: function () {
            if (removed) return;
            removed = true;
            var current = listeners.get(key);
            var i = current ? current.indexOf(entry) : -1;
            if (i >= 0) current.splice(i, 1);
            if (typeof module.removeListeners === 'function') module.removeListeners(1);
          },
        };
      },
      listenerCount: function (moduleName, eventName) {
        var set = listeners.get(eventKey(moduleName, eventName));
        return set ? set.length : 0;
      },
    },
    registerComponent: function (name, component) {
      if (typeof name !== 'string') throw new TypeError('registerComponent needs a name');
      if (typeof component !== 'function') throw new TypeError('registerComponent needs a function');
      components.set(name, component);
    },
  };
  // Only when the host runs a bundle as a test bench.
  var testBench = null;
  if (typeof native.exit === 'function') {
    // What the bench asks once the bundle has loaded: the root component that
    // runApplication did not find (null when it found it). Not part of the API.
    testBench = { missingRoot: null };
    Object.defineProperty(host, '__testBench', {
      value: Object.freeze({ missingRoot: function () { return testBench.missingRoot; } }),
    });
    var exit = native.exit;
    host.exit = function (status) {
      if (status === undefined) status = 0;
      if (typeof status !== 'number' || status !== Math.floor(status) || status < 0 || status > 255)
        throw new RangeError('host.exit(status) takes an integer from 0 to 255, not ' + (typeof status === 'string' ? JSON.stringify(status) : inspect(status)));
      exit(status);
    };
  }
  Object.defineProperty(global, 'host', { value: host, enumerable: true });

  // Called by the native side.
  var internal = {
    describe: function (value) { return format([value]); },
    installModules: function (config, functions) {
      var next = 0;
      config.forEach(function (m) {
        var module = {};
        m.methods.forEach(function (method) {
          var fn = functions[next++];
          // The arguments go as they are.
          var send = function (args) {
            switch (args.length) {
              case 0: return fn();
              case 1: return fn(args[0]);
              case 2: return fn(args[0], args[1]);
              case 3: return fn(args[0], args[1], args[2]);
            }
            return apply(fn, undefined, args);
          };
          module[method.name] = method.promise
            ? function () { return pendingCall(send(arguments)); }
            : function () { return send(arguments); };
        });
        var constants = m.constants;
        if (constants && typeof constants === 'object') {
          Object.keys(constants).forEach(function (k) {
            Object.defineProperty(module, k, { value: constants[k], enumerable: true });
          });
        }
        modules[m.name] = Object.freeze(module);
      });
      Object.freeze(modules);
    },
    fireTimer: function (id) {
      var t = timers.get(id);
      if (!t) return;
      if (!t.repeats) timers.delete(id);
      try { t.fn.apply(undefined, t.args); } catch (e) { report('Uncaught ', e); }
    },
    // Events in the order sent, as [moduleName, eventName, hasBody, body, ...],
    // a name 0 where it is the previous event's; answers the positions of
    // those that reached no listener, if any.
    dispatchEvents: function (list) {
      var unheard = null;
      var moduleName, eventName, key;
      for (var i = 0; i < list.length; i += 4) {
        if (list[i] !== 0 || list[i + 1] !== 0) {
          if (list[i] !== 0) moduleName = list[i];
          if (list[i + 1] !== 0) eventName = list[i + 1];
          key = eventKey(moduleName, eventName);
        }
        if (dispatchEvent(key, eventName, list[i + 3], list[i + 2]) === 0)
          (unheard || (unheard = [])).push(i / 4);
      }
      return unheard;
    },
    // Settlements in the order sent, as [callId, what, ...]: the call's
    // promise resolves with no value (0) or the value in [value], rejects
    // with the next of the errors (1), or is forgotten unsettled (2).
    settle: function (list, errors) {
      for (var i = 0, e = 0; i < list.length; i += 2) {
        var id = list[i], a = list[i + 1];
        var error = a === 1 ? errors[e++] : undefined;
        var resolve = pendingResolves[id], reject = pendingRejects[id];
        if (resolve === undefined) continue;
        pendingResolves[id] = undefined;
        pendingRejects[id] = undefined;
        if (a === 1) reject(error);
        else if (a === 0) resolve(undefined);
        else if (a !== 2) resolve(a[0]);
      }
    },
    invokeCallback: function (fn, args) {
      try { fn.apply(undefined, args); } catch (e) { report('Uncaught exception in a callback: ', e); }
    },
    runApplication: function (name, props) {
      var component = components.get(name);
      if (!component) {
        // A test bench ends the run itself, naming what was registered, and
        // only once the bundle has loaded: after a failed load this line
        // would blame the wrong thing.
        if (testBench) {
          testBench.missingRoot = { name: name, registered: Array.from(components.keys()) };
          return;
        }
        print('error', 'No root component is registered under "' + name + '"');
        return;
      }
      try { component(props); } catch (e) { report('Uncaught exception in the root component "' + name + '": ', e); }
    },
    awaitResult: function (value, token) {
      function rejectionAsJSON(e) {
        if (e && typeof e === 'object') {
          var out = { name: e.name, message: e.message };
          ['code', 'domain', 'userInfo', 'nativeStackIOS'].forEach(function (k) { if (k in e) out[k] = e[k]; });
          return JSON.stringify(out);
        }
        return JSON.stringify({ name: 'Thrown', message: String(e) });
      }
      function encode(v) {
        var text = JSON.stringify(v === undefined ? null : v);
        return text === undefined ? 'null' : text;
      }
      Promise.resolve(value).then(
        function (v) { native.evalDone(token, true, encode(v)); },
        function (e) { native.evalDone(token, false, rejectionAsJSON(e)); });
    },
  };
  return internal;
})
