// Opened URLs and game controllers arrive as events.

// "scheme://host" of a URL, or "scheme:" when it has no host: the path,
// query and fragment may carry tokens, and user info a password, so none of
// them is logged.
function schemeAndHost(url) {
  var match = /^([A-Za-z][A-Za-z0-9+.-]*):(\/\/(?:[^\/?#@]*@)?(\[[^\]]*\]|[^\/?#:]*))?/.exec(String(url));
  if (!match) return '(not a URL)';
  return match[2] === undefined ? match[1] + ':' : match[1] + '://' + match[3];
}

function listenForEvents() {
  if (nativeModule('Links')) {
    host.events.addListener('Links', 'url', function (event) {
      console.log('[brivana] opened URL: ' + schemeAndHost(event.url));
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
