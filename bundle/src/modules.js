// Native modules come from other parts of the host and may be missing from a
// build; every use goes through here so an absent one is named plainly.
function nativeModule(name) {
  var module = host.modules[name];
  if (!module) {
    console.log('[brivana] ' + name + ' is not in this build; skipping what needs it');
  }
  return module;
}

function describeError(error) {
  if (!error || typeof error !== 'object') return String(error);
  return 'code ' + JSON.stringify(error.code) + ', message ' + JSON.stringify(error.message);
}
