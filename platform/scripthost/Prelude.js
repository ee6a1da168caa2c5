// The script API, installed before the bundle runs. Native entry points
// (__native*) are removed from the global object once captured here.
(function (global, native) {
  'use strict';

  // Printing never throws: a getter that throws, a revoked proxy or a very
  // deep value still prints something.
  var kInspectDepth = 16;
  function describeError(e) {
    var head = String(e.name) + ': ' + String(e.message);
    var stack = e.stack;
    if (typeof stack !== 'string' || stack === '') return head;
    return head + '\n' + stack.split('\n').map(function (frame) { return '    at ' + frame; }).join('\n');
  }
  function inspect(value, seen, depth) {
    try {
      return inspectValue(value, seen || [], depth || 0);
    } catch (e) {
      return '[' + typeof value + ' that cannot be inspected]';
    }
  }
  function inspectValue(value, seen, depth) {
    if (typeof value === 'string') return value;
    if (typeof value === 'function') return '[Function ' + (value.name || 'anonymous') + ']';
    if (typeof value !== 'object' || value === null) return String(value);
    if (value instanceof Error) return describeError(value);
    if (seen.indexOf(value) >= 0) return '[Circular]';
    var isArray = Array.isArray(value);
    if (depth >= kInspectDepth) return isArray ? '[Array]' : '[Object]';
    seen.push(value);
    try {
      var parts = [];
      if (isArray) {
        for (var i = 0; i < value.length; ++i) parts.push(inspectMember(value, i, seen, depth));
        return '[' + parts.join(', ') + ']';
      }
      Object.keys(value).forEach(function (k) { parts.push(JSON.stringify(k) + ': ' + inspectMember(value, k, seen, depth)); });
      return '{' + parts.join(', ') + '}';
    } finally {
      seen.pop();
    }
  }
  function inspectMember(object, key, seen, depth) {
    var member;
    try {
      member = object[key];
    } catch (e) {
      return '[getter threw ' + inspect(e && e.name) + ']';
    }
    return typeof member === 'string' ? JSON.stringify(member) : inspect(member, seen, depth + 1);
  }
  function format(args) {
    return Array.prototype.map.call(args, function (a) { return inspect(a); }).join(' ');
  }

  var print = native.print;

  // Every uncaught exception is reported through here.
  function report(prefix, error) {
    native.reportUncaught(prefix + inspect(error));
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
    describe: function (value) { return inspect(value); },
    installModules: function (config) {
      config.forEach(function (m) {
        var module = {};
        m.methods.forEach(function (method) {
          module[method.name] = function () {
            return native.call(m.id, method.id, Array.prototype.slice.call(arguments));
          };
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
    // Answers how many listeners it reached.
    dispatchEvent: function (moduleName, eventName, body, hasBody) {
      var set = listeners.get(eventKey(moduleName, eventName));
      if (!set) return 0;
      set = set.slice();
      set.forEach(function (entry) {
        try {
          if (hasBody) entry.listener(body); else entry.listener();
        } catch (e) {
          report('Uncaught exception in a listener of "' + eventName + '": ', e);
        }
      });
      return set.length;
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
      function describeError(e) {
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
        function (e) { native.evalDone(token, false, describeError(e)); });
    },
  };
  return internal;
})
