// Flattens a script value for native code; evaluated before the bundle runs,
// so the intrinsics it captures are the engine's own.
(function () {
  'use strict';
  // Intrinsics captured before the bundle can replace them.
  var objectKeys = Object.keys;
  var isArray = Array.isArray;
  var Float64 = Float64Array;
  var BAIL = {};
  var TOO_MANY = {};
  var MAX_VALUES = 4000000; // the native side's bound on values in one argument

  // Flattens a value for the native side in one pass of compiled script:
  // a tape of numbers (tags, counts, numbers, text offsets) and one text
  // holding every string. Anything the native side refuses makes it answer
  // null; the native side then walks the value itself to say precisely why.
  // Tags: 0 null, 1 false, 2 true, 3 number, 4 string, 5 array, 6 object.
  function marshal(value) {
    var tape = [];
    var text = '';
    var stack = [];
    var values = 0;
    function string(s) {
      tape[tape.length] = text.length;
      tape[tape.length] = s.length;
      text += s;
    }

    function walk(v, depth) {
      if (++values > MAX_VALUES) throw TOO_MANY;
      switch (typeof v) {
        case 'undefined': tape[tape.length] = 0; return;
        case 'boolean': tape[tape.length] = v ? 2 : 1; return;
        case 'number':
          if (v !== v || v === Infinity || v === -Infinity) throw BAIL;
          tape[tape.length] = 3; tape[tape.length] = v; return;
        case 'string': tape[tape.length] = 4; string(v); return;
        case 'object':
          if (v === null) { tape[tape.length] = 0; return; }
          if (depth >= 256) throw BAIL;
          for (var s = 0; s < stack.length; s++) if (stack[s] === v) throw BAIL;
          stack[stack.length] = v;
          if (isArray(v)) {
            var n = v.length;
            if (n > MAX_VALUES - values) throw TOO_MANY;
            tape[tape.length] = 5; tape[tape.length] = n;
            for (var i = 0; i < n; i++) walk(v[i], depth + 1);
          } else {
            var keys = objectKeys(v);
            tape[tape.length] = 6; tape[tape.length] = 0;
            var at = tape.length - 1;
            var count = 0;
            for (var j = 0; j < keys.length; j++) {
              var field = v[keys[j]];
              if (field === undefined) continue;
              string(keys[j]);
              walk(field, depth + 1);
              count++;
            }
            tape[at] = count;
          }
          stack.length--;
          return;
        default: throw BAIL; // functions, symbols, BigInts
      }
    }
    try {
      walk(value, 0);
    } catch (e) {
      // Too large a value is refused here: walking it again natively would
      // only take long to say the same.
      return e === TOO_MANY ? 'too many values' : null;
    }
    return { tape: new Float64(tape), text: text };
  }
  // The walking conversion uses the same intrinsics, so both readers agree.
  return { marshal: marshal, keys: objectKeys, isArray: isArray };
})()
