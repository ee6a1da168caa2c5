// The storefront's country, or why there is none.
function showStorefrontCountry() {
  var store = nativeModule('StoreInfo');
  if (!store) return Promise.resolve();
  return store.getCountryCode().then(
    function (country) { console.log('[brivana] storefront country: ' + country); },
    function (error) { console.log('[brivana] no storefront country: ' + describeError(error)); });
}
