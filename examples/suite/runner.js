// A small test runner for bundles run by the host's test bench
// (Brivana --bundle <this bundle>). It comes first in the bundle: it lets the
// app under test start as usual, then runs the registered tests one at a
// time and ends the process with host.exit: 0 when all passed, 1 otherwise.
// Its output is TAP. With BRIVANA_TEST_FILTER set, only the tests whose names
// contain that text run (none matching is a failure: a typo, most likely).
//
// Helpers wait on events and promises, each with a deadline, never on fixed
// sleeps:
//   test(name, async fn)
//   nextEvent(moduleName, eventName)      next event of that name
//   waitForLog(text)                      a console.log line of the app containing text
//   waitUntil(async check, what)          re-checks a record until check() answers true
//   assert(condition, message), assertEqual(actual, expected, message), assertNear(a, b, tolerance, message)
var bench = host.modules.TestBench;
var suite = (function () {
  var tests = [];
  var logLines = [];
  var logWaiters = [];
  var kDeadlineMs = 5000; // for each wait
  var kTestDeadlineMs = 20000;

  // The app's console output, kept so tests can wait for what it says.
  var log = console.log;
  console.log = function () {
    log.apply(console, arguments);
    var line = Array.prototype.map.call(arguments, String).join(' ');
    logLines.push(line);
    logWaiters.slice().forEach(function (w) { if (line.indexOf(w.text) >= 0) w.done(line); });
  };

  function withDeadline(promise, what, ms) {
    var timer;
    var expired = new Promise(function (_, reject) {
      timer = setTimeout(function () { reject(new Error('timed out waiting for ' + what)); }, ms || kDeadlineMs);
    });
    return Promise.race([promise, expired]).finally(function () { clearTimeout(timer); });
  }

  function waitForLog(text) {
    var earlier = logLines.filter(function (l) { return l.indexOf(text) >= 0; })[0];
    if (earlier !== undefined) return Promise.resolve(earlier);
    var waiter = { text: text };
    var found = new Promise(function (resolve) {
      waiter.done = function (line) { logWaiters.splice(logWaiters.indexOf(waiter), 1); resolve(line); };
    });
    logWaiters.push(waiter);
    return withDeadline(found, 'the log line "' + text + '"');
  }

  function nextEvent(moduleName, eventName) {
    var subscription;
    var received = new Promise(function (resolve) {
      subscription = host.events.addListener(moduleName, eventName, function (body) {
        subscription.remove();
        resolve(body);
      });
    });
    return withDeadline(received, moduleName + ' "' + eventName + '"')
      .finally(function () { subscription.remove(); });
  }

  // For records without an event of their own (motor levels, haptic output):
  // checked again every 20 ms until the deadline.
  function waitUntil(check, what) {
    var deadline = performance.now() + kDeadlineMs;
    return new Promise(function (resolve, reject) {
      function again() {
        Promise.resolve().then(check).then(function (done) {
          if (done) return resolve(done);
          if (performance.now() > deadline) return reject(new Error('timed out waiting until ' + what));
          setTimeout(again, 20);
        }, reject);
      }
      again();
    });
  }

  function assert(condition, message) {
    if (!condition) throw new Error('assertion failed: ' + message);
  }
  function assertEqual(actual, expected, message) {
    var a = JSON.stringify(actual), e = JSON.stringify(expected);
    if (a !== e) throw new Error((message ? message + ': ' : '') + 'expected ' + e + ', got ' + a);
  }
  function assertNear(actual, expected, tolerance, message) {
    if (!(Math.abs(actual - expected) <= tolerance))
      throw new Error((message ? message + ': ' : '') + 'expected ' + expected + ' ± ' + tolerance + ', got ' + actual);
  }

  function run() {
    var failed = 0;
    var started = performance.now();
    var filter = bench.testFilter || '';
    var chosen = tests.filter(function (t) { return t.name.indexOf(filter) >= 0; });
    console.log('1..' + chosen.length);
    if (filter) {
      console.log('# only the ' + chosen.length + ' of ' + tests.length + ' tests whose names contain ' + JSON.stringify(filter));
      if (!chosen.length) {
        console.log('# no test name contains ' + JSON.stringify(filter));
        host.exit(1);
        return Promise.resolve();
      }
    }
    return chosen.reduce(function (previous, t, i) {
      return previous.then(function () {
        return withDeadline(Promise.resolve().then(t.fn), 'the test to finish', kTestDeadlineMs).then(
          function () { console.log('ok ' + (i + 1) + ' - ' + t.name); },
          function (error) {
            failed++;
            console.log('not ok ' + (i + 1) + ' - ' + t.name + ': ' + (error && error.message ? error.message : String(error)));
          });
      });
    }, Promise.resolve()).then(function () {
      console.log('# ' + (chosen.length - failed) + ' of ' + chosen.length + ' passed in ' +
                  Math.round(performance.now() - started) + ' ms');
      host.exit(failed ? 1 : 0);
    });
  }

  // The app registers its root component after this file; the host runs it,
  // and the tests start once it has.
  var registerComponent = host.registerComponent;
  host.registerComponent = function (name, component) {
    registerComponent(name, function (props) {
      component(props);
      if (!bench || typeof host.exit !== 'function') {
        console.error('This bundle is a test suite: run it with Brivana --bundle <path>');
        return;
      }
      run();
    });
  };

  return {
    test: function (name, fn) { tests.push({ name: name, fn: fn }); },
    nextEvent: nextEvent,
    waitForLog: waitForLog,
    waitUntil: waitUntil,
    assert: assert,
    assertEqual: assertEqual,
    assertNear: assertNear,
  };
})();
var test = suite.test, nextEvent = suite.nextEvent, waitForLog = suite.waitForLog, waitUntil = suite.waitUntil;
var assert = suite.assert, assertEqual = suite.assertEqual, assertNear = suite.assertNear;
