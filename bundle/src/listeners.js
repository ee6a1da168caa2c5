// Opened URLs and game controllers arrive as events.
function listenForEvents() {
  if (nativeModule('Links')) {
    host.events.addListener('Links', 'url', function (event) {
      console.log('[brivana] opened URL: ' + event.url);
    });
    console.log('[brivana] listening for opened URLs');
  }
  if (nativeModule('GamepadVibration')) {
    host.events.addListener('GamepadVibration', 'controllerDidConnect', function (event) {
      console.log('[brivana] controller connected: ' + JSON.stringify(event.controllerName));
    });
    host.events.addListener('GamepadVibration', 'controllerDidDisconnect', function () {
      console.log('[brivana] controller disconnected');
    });
    console.log('[brivana] listening for game controllers');
  }
}
