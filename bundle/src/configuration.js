// The build configuration values are secrets of the build: show which ones
// exist, never what they are.
function showConfigurationNames() {
  var config = nativeModule('BuildConfig');
  if (!config) return;
  var names = Object.keys(config).filter(function (key) { return typeof config[key] === 'string'; }).sort();
  console.log('[brivana] build configuration has ' + names.length + ' values: ' + names.join(', '));
}
