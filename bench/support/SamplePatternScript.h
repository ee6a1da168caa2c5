#pragma once
// A function expression making the pattern object a script would send with n
// events: taps and continuous events, two parameters each, and a key the
// format ignores. Relative times repeat every 1,000 events so every size stays
// inside the service's range. Shared so the benches measure the same object.
inline constexpr const char* kSamplePatternFactory = R"(
(function (n) {
  const events = [];
  for (let i = 0; i < n; i++) {
    const continuous = i % 3 === 0;
    events.push({
      eventType: { rawValue: continuous ? 'HapticContinuous' : 'HapticTransient' },
      parameters: [
        { parameterID: { rawValue: 'HapticIntensity' }, value: (i % 10) / 10 },
        { parameterID: { rawValue: 'HapticSharpness' }, value: 0.5 },
      ],
      relativeTime: (i % 1000) * 0.05,
      duration: continuous ? 0.25 : 0,
      label: 'e' + i,
    });
  }
  return { hapticEvents: events };
}))";
