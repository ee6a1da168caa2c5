// Reads a value as the engine's JSON.stringify does, in one visit that writes
// what it read to a flat tape, which native code lays out as the document
// JSON.parse of that text would give (ValueTapeDocument). Evaluated before the bundle runs, so the intrinsics
// it captures are the engine's own. It evaluates to a function that takes the
// refusal tags by name (ValueRefusal.h lists them) and gives the maker of
// visits: each call of it makes a tape holder with a visit state of its own.
//
// The visit reads each property once, runs each getter and toJSON once, and
// bounds the value as it goes: every slot of a list counts (holes too, and a
// typed array's elements, by its length, before anything is listed), keys
// and strings count against the text bound, a stack finds cycles and depth.
// So a value shared at every level, a sparse or typed array of huge length,
// or a cycle beside a big sibling is refused before anything native is made, and
// nothing runs twice. It makes no object the script could reach, so no
// setter the script put on a prototype runs.
//
// The tape: slot i has a kind (and a length) in ops[i] and a number in
// vals[i]: a number's value, a string's offset in the joined text, a
// container's end slot. In an object each value follows a key slot: the
// key's number, or -1 - length for a key first seen (its text is next in the
// joined text). Keys keep their numbers from one value to the next, as the
// native side keeps their text; header: [slots, first new key's number,
// whether the arrays were replaced (the native side clears it when it has
// taken the new ones), whether the native side lost the keys (it sets this)].
(function (tags) {
  'use strict';
  // Read once, here: the tags are the host's, not the bundle's.
  var CYCLE = tags.cycle, DEPTH = tags.depth, BIGINT = tags.bigint, VALUES = tags.values, TEXT = tags.text;
  var NUL = 0, FALSE = 1, TRUE = 2, NUM = 3, STR = 4, ARR = 5, OBJ = 6;
  // Key numbers kept at most, and tape slots kept after a bigger value.
  var KEYS = 4096, KEPT_SLOTS = 1 << 18;
  var keys = Object.keys;
  var isArray = Array.isArray;
  var ownDescriptor = Object.getOwnPropertyDescriptor;
  var create = Object.create;
  var setPrototypeOf = Object.setPrototypeOf;
  var apply = Reflect.apply;
  var join = Array.prototype.join, sort = Array.prototype.sort;
  var nothingBetween = setPrototypeOf([''], null); // join's argument, made once
  var floor = Math.floor;
  var Ints = Int32Array, Doubles = Float64Array;
  var BoxedString = String, BoxedNumber = Number, BoxedBoolean = Boolean;
  var booleanValue = Boolean.prototype.valueOf;
  var numberValue = Number.prototype.valueOf;
  var stringValue = String.prototype.valueOf;
  // A typed array renders one key per element, names the engine makes only
  // when something lists them. The name getter answers undefined for
  // anything else (a DataView, a proxy) and runs no script.
  var typedArrays = Object.getPrototypeOf(Int8Array.prototype);
  // Cheaper than the name getter, and also no script: it gates that call.
  var isView = ArrayBuffer.isView;
  var typedArrayName = ownDescriptor(typedArrays, Symbol.toStringTag).get;
  var typedArrayLength = ownDescriptor(typedArrays, 'length').get;

  // A getter or toJSON the visit runs may call native code, which reads its
  // argument meanwhile: that read takes a visit of its own (the native side
  // makes one), so the visit it interrupts reads on as if the call had come
  // before it. The intrinsics above are shared; nothing else is.
  return function visit() {
    var holder = setPrototypeOf({ ops: new Ints(1024), vals: new Doubles(1024), header: new Ints(4) }, null);
    var ops = holder.ops, vals = holder.vals, header = holder.header;
    // Without a prototype, so no setter the script put there catches an index.
    var strs = setPrototypeOf([], null), stack = setPrototypeOf([], null), at = setPrototypeOf([], null);
    var ids = create(null), keyCount = 0, used = 0;
    var o = 0, c = 0, s = 0, left = 0, text = 0, maxDepth = 0, top = 0, refused = null;

    // Whether the object has the internal value `valueOf` reads (a boxed
    // primitive made by another realm's constructor is missed, as rarely as that).
    function boxes(v, valueOf) {
      try { valueOf.call(v); return true; } catch (e) { return false; }
    }

    function resize(size) {
      var grownOps = new Ints(size), grownVals = new Doubles(size);
      grownOps.set(ops.subarray(0, o)); grownVals.set(vals.subarray(0, o));
      holder.ops = ops = grownOps; holder.vals = vals = grownVals; header[2] = 1;
    }
    // Room for n more slots.
    function room(n) {
      if (o + n > ops.length) resize(ops.length * 2 > o + n ? ops.length * 2 : o + n);
    }

    function forgetKeys() { ids = create(null); keyCount = 0; }

    // Refused: a bound on the whole value is said without a place. Gives false.
    function refuse(tag) {
      refused = setPrototypeOf([tag], null);
      if (tag !== VALUES && tag !== TEXT)
        for (var i = 0; i < top; i++) refused[refused.length] = at[i];
      return false;
    }

    // An array index as a key ("0", "17"; not "01" or "-1").
    function isIndex(k) {
      var n = +k;
      return n >= 0 && n < 4294967295 && floor(n) === n && BoxedString(n) === k;
    }
    // The keys in the order an ordinary object lists them (indexes first,
    // ascending): a proxy may list them in any order, and JSON's copy of it is
    // an ordinary object.
    function ordered(names) {
      var other = false, last = -1;
      for (var i = 0; i < names.length; i++) {
        var k = names[i];
        if (k.charCodeAt(0) <= 57 && isIndex(k)) {
          if (other || +k < last) return reordered(names);
          last = +k;
        } else {
          other = true;
        }
      }
      return names;
    }
    function reordered(names) {
      var indexes = setPrototypeOf([], null), others = setPrototypeOf([], null);
      for (var i = 0; i < names.length; i++) {
        var k = names[i];
        if (k.charCodeAt(0) <= 57 && isIndex(k)) indexes[indexes.length] = k;
        else others[others.length] = k;
      }
      apply(sort, indexes, [function (a, b) { return a - b; }]);
      for (var j = 0; j < others.length; j++) indexes[indexes.length] = others[j];
      return indexes;
    }

    // Writes what JSON renders for `v`, read from `key` of its holder. False
    // when JSON has nothing for it (a function, say) or it is refused.
    function put(v, key) {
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
        else if (v instanceof BoxedBoolean && boxes(v, booleanValue)) { v = booleanValue.call(v); t = 'boolean'; }
      }
      if (t === 'string') {
        var n = v.length;
        text -= n; // a UTF-16 unit is at least one byte of UTF-8
        if (text < 0) return refuse(TEXT);
        strs[s++] = v; vals[o] = c; c += n; ops[o++] = STR + n * 8;
        return true;
      }
      if (t === 'number') { vals[o] = v; ops[o++] = NUM; return true; }
      if (t === 'boolean') { ops[o++] = v ? TRUE : FALSE; return true; }
      if (v === null) { ops[o++] = NUL; return true; }
      if (t === 'bigint') return refuse(BIGINT);
      if (t !== 'object') return false; // functions, symbols, undefined
      var depth = top;
      for (var a = 0; a < depth; a++) if (stack[a] === v) return refuse(CYCLE);
      if (depth >= maxDepth) return refuse(DEPTH);
      stack[depth] = v;
      top = depth + 1;
      var ok = isArray(v) ? putList(v, depth) : putFields(v, depth);
      // Not cut from the stack (a call into the engine): `top` says how deep it is.
      top = depth;
      return ok;
    }

    function putList(v, depth) {
      var n = +v.length;
      n = n > 0 ? floor(n) : 0;
      if (n > left) return refuse(VALUES);
      left -= n;
      room(n + 1);
      var head = o++;
      for (var i = 0; i < n; i++) {
        var item = v[i];
        var t = typeof item;
        if (t === 'number') { vals[o] = item; ops[o++] = NUM; continue; }
        if (t === 'boolean') { ops[o++] = item ? TRUE : FALSE; continue; }
        at[depth] = i;
        if (!put(item, i)) {
          if (refused) return false;
          ops[o++] = NUL;
        }
        room(n - i);
      }
      ops[head] = ARR + n * 8;
      vals[head] = o;
      return true;
    }

    function putFields(v, depth) {
      if (isView(v) && typedArrayName.call(v) !== undefined && typedArrayLength.call(v) > left) return refuse(VALUES);
      var names = ordered(keys(v));
      var n = names.length;
      if (n > left) return refuse(VALUES);
      left -= n;
      room(2 * n + 1);
      var head = o++, kept = 0;
      for (var j = 0; j < n; j++) {
        var k = names[j];
        text -= k.length;
        at[depth] = k;
        if (text < 0) return refuse(TEXT);
        var field = v[k];
        var slot = o, id = ids[k];
        if (id === undefined) {
          ids[k] = keyCount++;
          strs[s++] = k; vals[o] = c; c += k.length; ops[o++] = -1 - k.length;
        } else {
          ops[o++] = id;
        }
        var t = typeof field;
        if (t === 'number') { vals[o] = field; ops[o++] = NUM; kept++; continue; }
        if (t === 'boolean') { ops[o++] = field ? TRUE : FALSE; kept++; continue; }
        var ok = put(field, k);
        room(2 * (n - j));
        if (ok) { kept++; continue; }
        if (refused) return false;
        // Left out, as JSON leaves it out: so is its key, when first seen here.
        o = slot;
        if (id === undefined) { delete ids[k]; keyCount--; s--; c -= k.length; }
      }
      ops[head] = OBJ + kept * 8;
      vals[head] = o;
      return true;
    }

    // The joined text of the value's strings and new keys, with the tape in
    // the holder; undefined where JSON has no text; or, refused, [tag, key,
    // key, ...] (a tag of `tags`; keys: strings, and numbers for array
    // indexes; none for the two size bounds).
    function read(value, depth, values, bytes) {
      if (keyCount > KEYS || header[3]) { forgetKeys(); header[3] = 0; }
      header[1] = keyCount;
      // A run of big values keeps its tape; one big value does not stay.
      if (ops.length > KEPT_SLOTS && used <= KEPT_SLOTS) { o = 0; resize(KEPT_SLOTS); }
      o = 0; c = 0; s = 0; left = values; text = bytes; maxDepth = depth; refused = null; top = 0;
      room(1);
      var ok;
      try {
        ok = put(value, '');
      } catch (e) {
        // The native side never sees this tape, nor its new keys.
        forgetKeys(); strs.length = 0; stack.length = 0;
        throw e;
      }
      used = o;
      stack.length = 0; // holds none of the script's objects after the visit
      if (refused) { forgetKeys(); strs.length = 0; return refused; }
      header[0] = o;
      if (!ok) { strs.length = 0; return undefined; }
      strs.length = s;
      var joined = apply(join, strs, nothingBetween);
      strs.length = 0;
      return joined;
    }

    holder.read = read;
    return holder;
  };
})
