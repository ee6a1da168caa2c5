// Reads the shape of a value before the engine renders it as JSON, and finds
// where a refused value goes wrong. Evaluated before the bundle runs, so the
// intrinsics it captures are the engine's own. Neither function runs a
// getter or toJSON: the conversion runs each of them exactly once.
(function () {
  'use strict';
  var keys = Object.keys;
  var isArray = Array.isArray;
  var describe = Object.getOwnPropertyDescriptor;
  var getterOf = Object.prototype.__lookupGetter__;
  var BoxedString = String, BoxedNumber = Number, BoxedBoolean = Boolean;
  // A typed array renders one key per element, names the engine makes only
  // when something lists them: its length, read without listing, counts them
  // first. The name getter answers undefined for anything else (a DataView,
  // a proxy) and runs no script.
  var typedArrays = Object.getPrototypeOf(Int8Array.prototype);
  var typedArrayName = describe(typedArrays, Symbol.toStringTag).get;
  var typedArrayLength = describe(typedArrays, 'length').get;
  function elementsOf(v) {
    return typedArrayName.call(v) === undefined ? 0 : typedArrayLength.call(v);
  }

  // JSON.stringify renders these by their toJSON function or their
  // primitive value, never by their properties: nothing inside them counts.
  // The check runs no getter ('in' only asks whether the name is there).
  function rendersAsItself(v) {
    if ('toJSON' in v && getterOf.call(v, 'toJSON') === undefined && typeof v.toJSON === 'function') return true;
    return v instanceof BoxedString || v instanceof BoxedNumber || v instanceof BoxedBoolean;
  }

  // How many values the value's data properties hold (array lengths count
  // every slot, holes too), or -1 once that passes `budget`, or -2 at nesting
  // past `maxDepth`, where a cycle ends up too. A value shared at every
  // level, or a sparse array of huge length, is small in the script and
  // enormous as text, and the engine renders a cycle's siblings over and
  // over before it notices the cycle: this bounds all three first, at a
  // fraction of the rendering's cost.
  function measure(value, maxDepth, budget) {
    var left = budget;
    function walk(v, depth) {
      if (depth >= maxDepth) return -2;
      if (rendersAsItself(v)) return 0;
      if (isArray(v)) {
        var n = v.length;
        if (n > left) return -1;
        left -= n;
        for (var i = 0; i < n; i++) {
          if (getterOf.call(v, i) !== undefined) continue; // a getter's result is the script's to bound
          var item = v[i];
          if (typeof item === 'object' && item !== null) {
            var r = walk(item, depth + 1);
            if (r < 0) return r;
          }
        }
      } else {
        if (elementsOf(v) > left) return -1;
        for (var k in v) {
          if (--left < 0) return -1;
          if (getterOf.call(v, k) !== undefined) continue; // a getter's result is the script's to bound
          var field = v[k];
          if (typeof field === 'object' && field !== null) {
            var s = walk(field, depth + 1);
            if (s < 0) return s;
          }
        }
      }
      return 0;
    }
    if (typeof value !== 'object' || value === null) return 1;
    var found = walk(value, 0);
    return found < 0 ? found : budget - left + 1;
  }

  // Answers [kind, key, key, ...] (keys: strings, and numbers for array
  // indexes; kind "cycle", "depth" or "bigint") or null when nothing is found
  // within `budget` visits.
  function locate(value, maxDepth, budget) {
    var ancestors = [];
    var path = [];
    function fieldOf(holder, key) {
      var d = describe(holder, key);
      return d && 'value' in d ? d : null;
    }
    function walk(v) {
      if (--budget < 0) return null;
      if (typeof v === 'bigint') return 'bigint';
      if (v === null || typeof v !== 'object') return null;
      for (var a = 0; a < ancestors.length; a++) if (ancestors[a] === v) return 'cycle';
      if (ancestors.length >= maxDepth) return 'depth';
      if (rendersAsItself(v)) return null;
      ancestors[ancestors.length] = v;
      var found = null;
      if (isArray(v)) {
        // Holes cost a visit too, so a huge sparse length ends the search.
        for (var i = 0, n = v.length; i < n && !found && budget-- > 0; i++) {
          var item = fieldOf(v, i);
          path[path.length] = i;
          found = item ? walk(item.value) : null;
          if (!found) path.length--;
        }
      } else {
        // Its elements are numbers: only a length past the budget is skipped unlisted.
        if (elementsOf(v) > budget) {
          ancestors.length--;
          return null;
        }
        var names = keys(v);
        for (var j = 0; j < names.length && !found && budget > 0; j++) {
          var field = fieldOf(v, names[j]);
          path[path.length] = names[j];
          found = field ? walk(field.value) : null;
          if (!found) path.length--;
        }
      }
      ancestors.length--;
      return found;
    }
    var kind = walk(value);
    if (!kind) return null;
    var answer = [kind];
    for (var k = 0; k < path.length; k++) answer[answer.length] = path[k];
    return answer;
  }

  return { measure: measure, locate: locate };
})()
