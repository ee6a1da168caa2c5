// What the device's haptics hardware can do.
function showDeviceCapabilities() {
  var haptics = nativeModule('HapticEngine');
  if (!haptics) return Promise.resolve();
  return haptics.getDeviceCapabilities().then(
    function (capabilities) { console.log('[brivana] device capabilities: ' + JSON.stringify(capabilities)); },
    function (error) { console.log('[brivana] device capabilities failed: ' + describeError(error)); });
}
