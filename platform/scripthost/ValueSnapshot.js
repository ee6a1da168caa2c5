// Renders a value as the engine's JSON.stringify does, from a plain copy made
// in one visit. Evaluated before the bundle runs, so the intrinsics it
// captures are the engine's own. It evaluates to a function that takes the
// refusal tags by name (ValueRefusal.h lists them) and gives the renderer.
//
// The visit reads each property once, runs each getter and toJSON once, and
// bounds the value as it goes: every slot of a list counts (holes too, and a
// typed array's elements, by its length, before anything is listed), keys
// and strings count against the text bound, a stack finds cycles and depth.
// The engine then renders the copy, which holds only data. So a value shared
// at every level, a sparse or typed array of huge length, or a cycle beside
// a big sibling (which the engine renders over and over before it sees the
// cycle) is refused before anything is rendered, and nothing runs twice.
(function (tags) {
  'use strict';
  // Read once, here: the tags are the host's, not the bundle's.
  var CYCLE = tags.cycle, DEPTH = tags.depth, BIGINT = tags.bigint, VALUES = tags.values, TEXT = tags.text;
  var keys = Object.keys;
  var isArray = Array.isArray;
  var ownDescriptor = Object.getOwnPropertyDescriptor;
  var define = Object.defineProperty;
  var create = Object.create;
  var setPrototypeOf = Object.setPrototypeOf;
  var namesOf = Object.getOwnPropertyNames;
  var stringify = JSON.stringify;
  var floor = Math.floor;
  var List = Array;
  var BoxedString = String, BoxedNumber = Number, BoxedBoolean = Boolean;
  var booleanValue = Boolean.prototype.valueOf;
  var numberValue = Number.prototype.valueOf;
  var stringValue = String.prototype.valueOf;
  var objects = Object.prototype, arrays = Array.prototype;
  var objectNames = namesOf(objects).length, arrayNames = namesOf(arrays).length;
  // A typed array renders one key per element, names the engine makes only
  // when something lists them. The name getter answers undefined for
  // anything else (a DataView, a proxy) and runs no script.
  var typedArrays = Object.getPrototypeOf(Int8Array.prototype);
  var typedArrayName = ownDescriptor(typedArrays, Symbol.toStringTag).get;
  var typedArrayLength = ownDescriptor(typedArrays, 'length').get;

  // Whether the object has the internal value `valueOf` reads (a boxed
  // primitive made by another realm's constructor is missed, as rarely as that).
  function boxes(v, valueOf) {
    try { valueOf.call(v); return true; } catch (e) { return false; }
  }

  // The value's JSON text; undefined where JSON has none; or, refused,
  // [tag, key, key, ...] (a tag of `tags`; keys: strings, and numbers for
  // array indexes; none for the two size bounds).
  function snapshot(value, maxDepth, maxValues, maxText) {
    var left = maxValues, text = maxText;
    // Without a prototype, so no setter the script put there catches an index.
    var stack = setPrototypeOf([], null), at = setPrototypeOf([], null), refused = null;
    // Copies are plain: while the engine's prototypes are as they were,
    // ordinary objects and arrays (which it renders fastest); otherwise ones
    // without a prototype, so nothing the script added there runs or
    // catches a key.
    var plain = !('toJSON' in objects) && !('toJSON' in arrays) &&
      namesOf(objects).length === objectNames && namesOf(arrays).length === arrayNames;

    // Refused: a bound on the whole value is said without a place.
    function refuse(tag) {
      refused = setPrototypeOf([tag], null);
      if (tag !== VALUES && tag !== TEXT)
        for (var i = 0; i < stack.length; i++) refused[refused.length] = at[i];
      return undefined;
    }

    // What JSON renders for `v`, read from `key` of its holder: as a copy.
    function copyOf(v, key) {
      var t = typeof v;
      if ((t === 'object' && v !== null) || t === 'function' || t === 'bigint') {
        var toJSON = v.toJSON;
        if (typeof toJSON === 'function') {
          v = toJSON.call(v, typeof key === 'number' ? BoxedString(key) : key);
          t = typeof v;
        }
      }
      if (t === 'object' && v !== null) {
        if (v instanceof BoxedNumber && boxes(v, numberValue)) { v = +v; t = 'number'; }
        else if (v instanceof BoxedString && boxes(v, stringValue)) { v = BoxedString(v); t = 'string'; }
        else if (v instanceof BoxedBoolean && boxes(v, booleanValue)) return booleanValue.call(v);
      }
      if (t === 'string') {
        text -= v.length; // a UTF-16 unit is at least one byte of UTF-8
        return text < 0 ? refuse(TEXT) : v;
      }
      if (t === 'number' || t === 'boolean' || v === null) return v;
      if (t === 'bigint') return refuse(BIGINT);
      if (t !== 'object') return undefined; // functions, symbols, undefined
      var depth = stack.length;
      for (var a = 0; a < depth; a++) if (stack[a] === v) return refuse(CYCLE);
      if (depth >= maxDepth) return refuse(DEPTH);
      stack[depth] = v;
      var out = isArray(v) ? copyList(v, depth) : copyFields(v, depth);
      stack.length = depth;
      return out;
    }

    function copyList(v, depth) {
      var n = +v.length;
      n = n > 0 ? floor(n) : 0;
      if (n > left) return refuse(VALUES);
      left -= n;
      var out = new List(n); // every slot is filled: sized once, not grown
      if (!plain) setPrototypeOf(out, null);
      for (var i = 0; i < n; i++) {
        var item = v[i];
        var t = typeof item;
        if (t === 'number' || t === 'boolean') { out[i] = item; continue; }
        at[depth] = i;
        item = copyOf(item, i);
        if (refused) return undefined;
        out[i] = item === undefined ? null : item;
      }
      return out;
    }

    function copyFields(v, depth) {
      if (typedArrayName.call(v) !== undefined && typedArrayLength.call(v) > left) return refuse(VALUES);
      var names = keys(v);
      var n = names.length;
      if (n > left) return refuse(VALUES);
      left -= n;
      var out = plain ? {} : create(null);
      for (var j = 0; j < n; j++) {
        var k = names[j];
        text -= k.length;
        at[depth] = k;
        if (text < 0) return refuse(TEXT);
        var field = v[k];
        var t = typeof field;
        if (t !== 'number' && t !== 'boolean') {
          field = copyOf(field, k);
          if (refused) return undefined;
          if (field === undefined) continue;
        }
        if (k === '__proto__') define(out, k, {value: field, writable: true, enumerable: true, configurable: true});
        else out[k] = field;
      }
      return out;
    }

    var copy = copyOf(value, '');
    if (refused) return refused;
    // The copy holds only data within the bounds, so all the engine can
    // still refuse is a text too long for one of its strings.
    try { return stringify(copy); } catch (e) { refuse(TEXT); return refused; }
  }

  return snapshot;
})
