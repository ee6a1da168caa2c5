// The root component: the native side runs it once with its properties.
host.registerComponent('brivana', function Brivana(props) {
  console.log('[brivana] started with properties ' + JSON.stringify(props));
  listenForEvents();

  // Listening first, so URLs opened right after the launch are not missed.
  var launchScreen = nativeModule('LaunchScreen');
  if (launchScreen) {
    launchScreen.hide();
    console.log('[brivana] launch screen hidden');
  }

  showConfigurationNames();
  showDeviceCapabilities()
    .then(showStorefrontCountry)
    .then(function () { console.log('[brivana] ready; Ctrl-C quits'); });
});
