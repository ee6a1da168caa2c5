// Plays the heartbeat once, then a short buzz in a loop, on the device's
// haptics, and ends. Run it with the app to get a trace (docs/haptics/README):
//   build/Brivana.app/Brivana --bundle docs/haptics/trace-demo.js --time-limit 20 2> trace.log
const H = host.modules.HapticEngine;
const wait = (ms) => new Promise((done) => setTimeout(done, ms));
const event = (type, relativeTime, duration, intensity, sharpness) => ({
  eventType: { rawValue: type }, relativeTime, duration,
  parameters: [
    { parameterID: { rawValue: 'HapticIntensity' }, value: intensity },
    { parameterID: { rawValue: 'HapticSharpness' }, value: sharpness },
  ],
});
const heartbeat = { hapticEvents: [
  event('HapticTransient', 0, 0, 1.0, 0.8),
  event('HapticContinuous', 0.05, 0.25, 0.6, 0.3),
  event('HapticTransient', 0.4, 0, 0.7, 0.5),
  event('HapticContinuous', 0.45, 0.4, 0.35, 0.1),
  event('HapticTransient', 0.7, 0, 0.5, 0.9),
] };
const buzz = { hapticEvents: [
  event('HapticContinuous', 0, 0.12, 0.9, 0.6),
  event('HapticTransient', 0.2, 0, 0.8, 1.0),
] };
host.registerComponent('brivana', () => {
  (async () => {
    await H.vibrate(heartbeat);
    await wait(1000);
    await H.vibrateInLoop(buzz);
    await wait(700);
    await H.pauseVibration();
    await wait(300);
    await H.resumeVibration();
    await wait(500);
    await H.stopVibration();
    host.exit(0);
  })();
});
