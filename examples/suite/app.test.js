// The sample app's native integration, checked through the test bench.

function pattern(events) {
  return {
    hapticEvents: events.map(function (e) {
      return {
        eventType: { rawValue: e.type },
        parameters: [
          { parameterID: { rawValue: 'HapticIntensity' }, value: e.intensity },
          { parameterID: { rawValue: 'HapticSharpness' }, value: e.sharpness },
        ],
        relativeTime: e.at,
        duration: e.duration || 0,
      };
    }),
  };
}

function gamepadName() {
  return new Promise(function (resolve) {
    host.modules.GamepadVibration.getCurrentlyConnectedGamepadName(resolve);
  });
}

test('the app reads the storefront country from the launch settings', function () {
  return waitForLog('[brivana] storefront country: DEU');
});

test('a controller attached then removed reaches the app', async function () {
  var connected = nextEvent('GamepadVibration', 'controllerDidConnect');
  var id = await bench.attachController({ name: 'Suite Pad', vendorId: 0x045e, productId: 0x028e });
  assertEqual((await connected).controllerName, 'Suite Pad', 'connect event');
  await waitForLog('[brivana] controller connected: "Suite Pad"');
  assertEqual(await gamepadName(), 'Suite Pad', 'current controller');

  var disconnected = nextEvent('GamepadVibration', 'controllerDidDisconnect');
  await bench.detachController(id);
  await disconnected;
  await waitForLog('[brivana] controller disconnected');
  assertEqual(await gamepadName(), 'null', 'current controller after removal');
});

test('a loop is felt on the motors and they fall silent after stop', async function () {
  var gamepad = host.modules.GamepadVibration;
  var connected = nextEvent('GamepadVibration', 'controllerDidConnect');
  var id = await bench.attachController({ name: 'Rumble Pad' });
  await connected;

  // Intensity 0.8, sharpness 0.25: the heavy motor at 0.8, the light one at 0.4.
  await gamepad.vibrateInLoop(pattern([{ type: 'HapticContinuous', intensity: 0.8, sharpness: 0.25, at: 0, duration: 0.1 }]));
  var felt = await waitUntil(async function () {
    var record = await bench.motorRecord(id);
    var running = record.filter(function (s) { return s.low > 0 || s.high > 0; });
    return running.length >= 2 && running; // the loop has come round at least once
  }, 'the loop is felt');
  assertNear(felt[0].low, 0.8, 0.01, 'heavy motor');
  assertNear(felt[0].high, 0.4, 0.01, 'light motor');

  await gamepad.stopVibration();
  var stoppedAt = performance.now();
  await waitUntil(async function () {
    var record = await bench.motorRecord(id);
    var last = record[record.length - 1];
    return last.low === 0 && last.high === 0;
  }, 'the motors are told 0');
  // Silent for longer than one turn of the loop: nothing restarts it.
  await new Promise(function (resolve) { setTimeout(resolve, 300); });
  var after = (await bench.motorRecord(id)).filter(function (s) { return s.time > stoppedAt + 50 && (s.low > 0 || s.high > 0); });
  assertEqual(after.length, 0, 'levels felt after stop');

  var disconnected = nextEvent('GamepadVibration', 'controllerDidDisconnect');
  await bench.detachController(id);
  await disconnected;
});

test('a pattern is played on the device', async function () {
  var startedAt = performance.now();
  await host.modules.HapticEngine.vibrate(pattern([
    { type: 'HapticTransient', intensity: 1, sharpness: 0.9, at: 0 },
    { type: 'HapticContinuous', intensity: 0.5, sharpness: 0.2, at: 0.05, duration: 0.2 },
  ]));
  var played = await waitUntil(async function () {
    var record = (await bench.hapticRecord()).filter(function (e) { return e.start >= startedAt; });
    return record.length === 2 && record.every(function (e) { return e.end !== null; }) && record;
  }, 'both events have played');
  assertEqual(played.map(function (e) { return e.eventType; }), ['HapticTransient', 'HapticContinuous']);
  assertNear(played[0].intensity, 1, 0.001, 'tap intensity');
  assertNear(played[0].sharpness, 0.9, 0.001, 'tap sharpness');
  assertNear(played[1].intensity, 0.5, 0.001, 'continuous intensity');
  // Records hold the device's single-precision values: 0.2 reads back as Math.fround(0.2).
  assertEqual(played[1].sharpness, Math.fround(0.2), 'continuous sharpness, single precision');
  assertNear(played[1].start - played[0].start, 50, 25, 'continuous starts 50 ms after the tap');
  assertNear(played[1].end - played[1].start, 200, 25, 'continuous lasts 200 ms');
});

test('an opened URL reaches the app', async function () {
  var url = 'brivana://suite/check?item=42';
  var received = nextEvent('Links', 'url');
  assertEqual(await bench.openURL(url), true);
  assertEqual((await received).url, url);
  // The app logs the scheme and host only: a path or query may be private.
  var line = await waitForLog('[brivana] opened URL: brivana://suite');
  assert(line.indexOf('item=42') < 0 && line.indexOf('/check') < 0, 'only scheme and host are logged: ' + line);
});

test('the test module refuses bad arguments', async function () {
  var error = await bench.attachController({ name: 'Pad', vendorId: 70000 }).then(null, function (e) { return e; });
  assertEqual(error.code, 'Invalid argument');
  assert(/vendorId/.test(error.message), 'the message names the option: ' + error.message);
});
