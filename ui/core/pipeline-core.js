// PipelineCore — a transformation of 1 to 50 steps run over a whole document: the check of a
// step list, every step kind, the run on a private deep copy (the source never changes; a
// failing step leaves nothing behind), and the pure rules of stored profiles (reading and
// writing storage is the caller's). No DOM. Messages are German.
//
// A step (`PipelineStep`), every field text after the check:
//   { op, field, target, value, separator, arrays, type }
//   op        rename | delete | convert | trim | replace | merge | split | flatten | unflatten
//   field     the source field (merge: a comma list of sources)
//   target    rename, merge: the new field; split: a comma list of targets; replace: the
//             replacement (may be empty)
//   value     replace: the text searched for, literally
//   separator merge, split: the joining or cutting text; flatten, unflatten: "." "_" "/"
//   arrays    flatten: preserve | indices
//   type      convert: string | number | boolean | null
// A field name is a key, never a path: "a.b" names a key holding a dot.
//
// run(source, steps, options) → promise of the result; options:
//   cancelled()        polled between slices; a cancel rejects with .cancelled = true
//   progress(i)        once per slice: the step at work (0 while copying, n + 1 while indexing)
//   step(i, n)         before step i of n (1-based); steps walked together are told together,
//                      each once, in order
//   indexKeys(o, keys) for every object of more than 1,000 keys of the result
//   scheduler          the window's slice scheduler (run(job, { onProgress }) → { promise })
//   stepByStep         true: the plain run, each step over the whole value in turn (the
//                      reference the run that walks steps together must equal)
// runJob(...) is the same run as a generator job; runSync(...) drives it at once.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';
import WorkspaceTransform from './workspace-transform.js';
import { errorPair, pair, pairError } from './text-pair.js';

const PipelineCore = (function () {
  const W = WorkspaceTransform;
  const { isContainer, isPlainObject, isExactNumber, put, sameNames } = W;
  const hasOwn = Object.prototype.hasOwnProperty;

  const OPS = Object.freeze(['rename', 'delete', 'convert', 'trim', 'replace', 'merge', 'split', 'flatten', 'unflatten']);
  const FIELDS = Object.freeze(['op', 'field', 'target', 'value', 'separator', 'arrays', 'type']);
  const TYPES = Object.freeze(['string', 'number', 'boolean', 'null']);
  const MAX_STEPS = 50;
  const MAX_PARAM = 1000;
  const MAX_DEPTH = 200; // containers below the root, in the copy and every step; tokens per flat key
  const WIDE_OBJECT = 1000; // objects with more keys get their order registered (indexKeys)
  const PROFILES_KEY = 'lumora-pipelines';
  const MAX_PROFILES = 50;
  const MAX_NAME = 80;
  const CHUNK = 512; // nodes between two yields, as in the flatten walks
  const LONG = 256; // arrays longer and objects wider than this are walked in pieces

  const DEPTH_MESSAGE = pair('Maximale Transformationstiefe (' + MAX_DEPTH + ') überschritten.',
    'Maximum transformation depth (' + MAX_DEPTH + ') exceeded.');

  // A refusal of the step list: the German text as its message, both as `text` (TextPair).
  function failure(de, en, step) {
    const e = pairError(de, en);
    if (step !== undefined) e.step = step; // 1-based: which row the dialog marks
    return e;
  }

  const NOT_A_NUMBER = () => pairError('Wert kann nicht eindeutig in number konvertiert werden.',
    'The value cannot be converted to number unambiguously.');
  const MERGE_SCALARS = () => pairError('Zusammenführen benötigt skalare Werte.', 'Merging needs scalar values.');

  function cancelledError() {
    const e = new Error(W.CANCELLED);
    e.cancelled = true;
    return e;
  }

  // ---------------------------------------------------------------------------------------
  // Checking a step list

  const blank = (text) => text.trim() === '';
  const names = (list) => list.split(',').map((name) => name.trim());

  function checkStep(raw, at) {
    if (raw === null || typeof raw !== 'object' || !OPS.includes(raw.op)) throw failure('Unbekannte Operation', 'Unknown operation', at);
    const step = {};
    for (const f of FIELDS) step[f] = typeof raw[f] === 'string' ? raw[f] : '';
    for (const f of FIELDS) {
      if (step[f].length > MAX_PARAM) throw failure('Ein Parameter ist zu lang (max. 1000 Zeichen).', 'A parameter is too long (max. 1000 characters).', at);
    }
    if (step.arrays !== 'indices') step.arrays = 'preserve';
    const op = step.op;
    if (op === 'flatten' || op === 'unflatten') {
      if (!W.SEPARATORS.includes(step.separator)) throw failure('Ungültiges Trennzeichen', 'Invalid separator', at);
      return Object.freeze(step);
    }
    if (blank(step.field)) throw failure('Bitte ein Quellfeld angeben.', 'Please enter a source field.', at);
    if ((op === 'rename' || op === 'merge' || op === 'split') && blank(step.target)) {
      throw failure('Bitte Zielfeld(er) angeben.', 'Please enter the target field(s).', at);
    }
    if (op === 'convert' && !TYPES.includes(step.type)) throw failure('Ungültiger Zieltyp', 'Invalid target type', at);
    if (op === 'replace' && step.value === '') throw failure('Suchtext darf nicht leer sein.', 'The search text must not be empty.', at);
    if (op === 'split' && step.separator === '') throw failure('Trennzeichen darf nicht leer sein.', 'The separator must not be empty.', at);
    if (op === 'merge' && names(step.field).includes('')) throw failure('Quellfelder dürfen nicht leer sein.', 'Source fields must not be empty.', at);
    if (op === 'split') {
      const targets = names(step.target);
      if (targets.includes('') || new Set(targets).size !== targets.length) {
        throw failure('Zielfelder müssen eindeutig und nicht leer sein.', 'Target fields must be unique and not empty.', at);
      }
    }
    return Object.freeze(step);
  }

  // The checked list (frozen copies); throws the first problem found, with `step` naming it.
  function steps(value) {
    if (!Array.isArray(value) || value.length === 0 || value.length > MAX_STEPS) {
      throw failure('Bitte 1 bis 50 Schritte anlegen.', 'Please add 1 to 50 steps.');
    }
    return Object.freeze(value.map((raw, i) => checkStep(raw, i + 1)));
  }

  // A new row of the dialog, or a row whose operation was changed.
  function newStep(op) {
    const kind = op === undefined ? 'trim' : op;
    return {
      op: kind, field: '', target: '', value: '',
      separator: kind === 'flatten' || kind === 'unflatten' ? '.' : ' ',
      arrays: 'preserve', type: 'string',
    };
  }

  // ---------------------------------------------------------------------------------------
  // Values

  // The text of a scalar: numbers as their JSON text (an exact number as it stood).
  function scalarText(v) {
    if (typeof v === 'string') return v;
    if (typeof v === 'number') return String(v);
    if (isExactNumber(v)) return v.rawJSON;
    return String(v); // numbers in their shortest round-trip form, true, false, null
  }

  const DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?(?:([eE][+-]?\d+))?$/;
  const PREFIXED = /^0(?:[xX][0-9a-fA-F]+|[oO][0-7]+|[bB][01]+)$/;

  // The JSON number token of a decimal text (sign, digits, optional fraction and exponent),
  // or null: "+1" → "1", ".5" → "0.5", "5." → "5", "007" → "7".
  function decimalToken(text) {
    const m = DECIMAL.exec(text);
    if (m === null) return null;
    const [, sign, int, frac = '', exp = ''] = m;
    if (int === '' && frac === '') return null;
    const digits = int.replace(/^0+(?=\d)/, '');
    return (sign === '-' ? '-' : '') + (digits === '' ? '0' : digits) + (frac === '' ? '' : '.' + frac) + exp;
  }

  // A text read as a number, never rounded: a double where it holds the number exactly (by
  // the loader's own check), else the token kept as an exact number. Zero has no sign here.
  function numberOfToken(token) {
    if (JsonCore.inexactNumbers(token, true).length === 0) {
      const n = Number(token);
      return n === 0 ? 0 : n;
    }
    if (!/[1-9]/.test(token.split(/[eE]/)[0])) return 0; // "-0", "-0.0e5"
    if (!JsonCore.KEEPS_EXACT) throw NOT_A_NUMBER();
    return JsonCore.parseValue(token);
  }

  function toNumber(v) {
    if (typeof v === 'number' || isExactNumber(v)) return v;
    if (typeof v === 'string') {
      const text = v.trim();
      if (PREFIXED.test(text)) return numberOfToken(BigInt(text).toString());
      const token = decimalToken(text);
      if (token !== null) return numberOfToken(token); // 1e400 too: kept exact, as the loader keeps it
    }
    throw NOT_A_NUMBER();
  }

  function toBoolean(v) {
    if (typeof v === 'boolean') return v;
    if (v === 1 || v === 'true') return true;
    if (v === 0 || v === 'false') return false;
    // An exact number is 0 only as a signed zero ("-0", "-0.0e5").
    if (isExactNumber(v) && !/[1-9]/.test(v.rawJSON.split(/[eE]/)[0])) return false;
    throw pairError('Wert kann nicht eindeutig in boolean konvertiert werden.', 'The value cannot be converted to boolean unambiguously.');
  }

  function convert(v, type) {
    if (type === 'null') return null;
    if (isContainer(v)) throw pairError('Objekte und Arrays können nicht in einen skalaren Typ konvertiert werden.', 'Objects and arrays cannot be converted to a scalar type.');
    if (type === 'string') return scalarText(v);
    if (type === 'number') return toNumber(v);
    return toBoolean(v);
  }

  // ---------------------------------------------------------------------------------------
  // Field operations: the edit of one object

  function exists(name) {
    return pairError('Zielfeld existiert bereits: ' + name, 'Target field already exists: ' + name);
  }

  // Assignment where it cannot touch the prototype: the key "__proto__" goes through `put`.
  // Written out at each place rather than always calling `put`, so that each place keeps an
  // assignment of its own for the engine to optimise (records share their shapes).
  function without(object, field) {
    const out = {};
    const keys = Object.keys(object);
    for (let i = 0; i < keys.length; i++) {
      const k = keys[i];
      if (k === field) continue;
      if (k === '__proto__') put(out, k, object[k]);
      else out[k] = object[k];
    }
    return out;
  }

  // A field step's edit of one object: { touches(o) — whether the step does anything to it
  // (otherwise it is skipped), apply(o) — the edit of an object it touches, answering a
  // replacement or undefined, rebuilds — apply never changes its object, it answers a new one,
  // plan(p) — the same edit on a record plan (see createPlan), adds — the names it may add,
  // and for a step that only replaces the value of `field`: replaced(o) — that new value }.
  function fieldEditParts(step) {
    const { field, target, value, separator, type } = step;
    const present = (o) => hasOwn.call(o, field);
    const replacing = (valueOf) => ({
      touches: present,
      rebuilds: false,
      field,
      replaced: (o) => valueOf(o[field]),
      apply: (o) => { o[field] = valueOf(o[field]); },
      plan: (p) => {
        const i = p.names.indexOf(field);
        if (i < 0) return;
        const slot = p.slots[i];
        p.ops.push((values) => { values[slot] = valueOf(values[slot]); });
      },
      adds: [],
    });
    const textOfValue = (v) => {
      if (typeof v !== 'string') throw pairError('Textoperation benötigt einen String: ' + field, 'A text operation needs a string: ' + field);
      return v;
    };
    switch (step.op) {
      // Removing a member rebuilds the object instead of deleting: a deletion turns a record
      // into a slow dictionary object, and every later step and view would pay for it.
      case 'rename':
        return {
          touches: (o) => target !== field && hasOwn.call(o, field),
          rebuilds: true,
          apply: (o) => {
            if (hasOwn.call(o, target)) throw exists(target);
            const out = without(o, field);
            if (target === '__proto__') put(out, target, o[field]);
            else out[target] = o[field];
            return out;
          },
          plan: (p) => {
            if (target === field) return;
            const i = p.names.indexOf(field);
            if (i < 0) return;
            if (p.names.indexOf(target) >= 0) throw exists(target);
            const slot = p.slots[i];
            removePlanned(p, i);
            p.names.push(target);
            p.slots.push(slot);
          },
          adds: [target],
        };
      case 'delete':
        return {
          touches: present,
          rebuilds: true,
          apply: (o) => without(o, field),
          plan: (p) => {
            const i = p.names.indexOf(field);
            if (i >= 0) removePlanned(p, i);
          },
          adds: [],
        };
      case 'convert':
        return replacing((v) => convert(v, type));
      case 'trim':
        return replacing((v) => textOfValue(v).trim());
      case 'replace':
        return replacing((v) => textOfValue(v).split(value).join(target));
      case 'merge': {
        const sources = names(field);
        // valueOf(i): the value of the i-th source.
        const textOfSources = (valueOf) => {
          let text = '';
          for (let i = 0; i < sources.length; i++) {
            const v = valueOf(i);
            if (isContainer(v)) throw MERGE_SCALARS();
            if (i > 0) text += separator;
            text += v === null ? '' : scalarText(v);
          }
          return text;
        };
        return {
          touches: (o) => {
            for (const s of sources) if (!hasOwn.call(o, s)) return false;
            return true;
          },
          rebuilds: false,
          apply: (o) => {
            const text = textOfSources((i) => o[sources[i]]);
            if (hasOwn.call(o, target)) throw exists(target);
            if (target === '__proto__') put(o, target, text);
            else o[target] = text;
          },
          plan: (p) => {
            const from = [];
            for (const name of sources) {
              const i = p.names.indexOf(name);
              if (i < 0) return;
              from.push(p.slots[i]);
            }
            if (p.names.indexOf(target) >= 0) throw exists(target);
            const to = addPlanned(p, target);
            if (from.length === 2) {
              // The common case, without a call per source.
              const [a, b] = from;
              p.ops.push((values) => {
                const va = values[a];
                const vb = values[b];
                if (isContainer(va) || isContainer(vb)) throw MERGE_SCALARS();
                values[to] = (va === null ? '' : scalarText(va)) + separator + (vb === null ? '' : scalarText(vb));
              });
            } else {
              p.ops.push((values) => { values[to] = textOfSources((i) => values[from[i]]); });
            }
          },
          adds: [target],
        };
      }
      case 'split': {
        const targets = names(target);
        const partsOf = (v) => {
          const parts = textOfValue(v).split(separator);
          if (parts.length !== targets.length) throw pairError('Anzahl der Teile passt nicht zu den Zielfeldern: ' + field, 'The number of parts does not match the target fields: ' + field);
          return parts;
        };
        return {
          touches: present,
          rebuilds: false,
          apply: (o) => {
            const parts = partsOf(o[field]);
            for (const t of targets) if (hasOwn.call(o, t)) throw exists(t);
            for (let i = 0; i < targets.length; i++) put(o, targets[i], parts[i]);
          },
          plan: (p) => {
            const i = p.names.indexOf(field);
            if (i < 0) return;
            for (const t of targets) if (p.names.indexOf(t) >= 0) throw exists(t);
            const from = p.slots[i];
            const to = targets.map((t) => addPlanned(p, t));
            p.ops.push((values) => {
              const parts = partsOf(values[from]);
              for (let j = 0; j < to.length; j++) values[to[j]] = parts[j];
            });
          },
          adds: targets,
        };
      }
      default:
        throw pairError('Unbekannte Operation', 'Unknown operation');
    }
  }

  // The steps' work on a record's member names is the same for every record with the same
  // names in the same order, so the listed route works it out once per name list — a plan —
  // and what is left per record is the work on values. A plan: keys (the source names it is
  // for), names (the members as the steps leave them, in order), slots (where the value of
  // each is held; the source's values take the first keys.length), width (slots in use), ops
  // (the value work in step order, each op(values) on the record's slots), paths (the flat
  // paths of `names`, set by the flattener). The names start in the source object's own order
  // (array indices first); removing keeps the order, and adding appends, as an object does
  // for every name but an array index, which it places among the indices. So steps that may
  // add such a name (`listableName` tells) take the object route; "__proto__" as well, to keep
  // its handling in one place. A name list a step refuses (a target that exists) throws while
  // its plan is made, that is at the first record that has it.
  function createPlan(keys) {
    const slots = new Array(keys.length);
    for (let i = 0; i < keys.length; i++) slots[i] = i;
    return { keys, names: keys.slice(), slots, width: keys.length, ops: [], paths: null };
  }

  function removePlanned(p, at) {
    p.names.splice(at, 1);
    p.slots.splice(at, 1);
  }

  function addPlanned(p, name) {
    const slot = p.width++;
    p.names.push(name);
    p.slots.push(slot);
    return slot;
  }

  // Names starting with a digit include every array index; "0x" or "1a" take the object
  // route too, which is only slower.
  function listableName(name) {
    const c = name.charCodeAt(0);
    return !(c >= 0x30 && c <= 0x39) && name !== '__proto__';
  }

  // The edit as the walks use it: answers a replacement for its object, or undefined.
  function fieldEdit(step) {
    const { touches, apply } = fieldEditParts(step);
    return (o) => (touches(o) ? apply(o) : undefined);
  }

  // Every object at every depth, children before their parent (so fields a step creates are
  // not visited by it again), as a resumable walk: run(budget) → done. An edit may answer a
  // replacement for its object, which takes the object's place in its parent.
  // The root and the long arrays and wide objects met from it get frames and are walked in
  // pieces across slices; everything else (records and their small members) is walked by
  // recursion, several times faster. Recursion is safe: nothing goes deeper than maxDepth,
  // and the pipeline's copy already refused anything deeper than its 200 levels.
  function createObjectWalk(root, edit, maxDepth) {
    const nodes = [];
    const keyLists = []; // null for an array
    const next = [];
    const depths = [];
    const parents = [];
    const slots = []; // the key or index in the parent
    let sp = -1;
    let count = 0;
    let visited = 0;
    let result = root;

    const isNode = (v) => v !== null && typeof v === 'object' && !isExactNumber(v);

    function push(node, depth, parent, slot) {
      if (depth > maxDepth) throw pairError(DEPTH_MESSAGE.de, DEPTH_MESSAGE.en);
      sp++;
      nodes[sp] = node;
      keyLists[sp] = Array.isArray(node) ? null : Object.keys(node);
      next[sp] = 0;
      depths[sp] = depth;
      parents[sp] = parent;
      slots[sp] = slot;
    }

    function large(v) {
      if (Array.isArray(v)) return v.length > LONG;
      let n = 0;
      for (const _ in v) if (++n > LONG) return true;
      return false;
    }

    // Answers the node, or the replacement its edit made.
    function visit(node, depth) {
      if (depth > maxDepth) throw pairError(DEPTH_MESSAGE.de, DEPTH_MESSAGE.en);
      visited++;
      if (Array.isArray(node)) {
        for (let i = 0; i < node.length; i++) {
          const v = node[i];
          if (isNode(v)) {
            const r = visit(v, depth + 1);
            if (r !== v) node[i] = r;
          }
        }
        visited += node.length;
        return node;
      }
      for (const k in node) {
        const v = node[k];
        visited++;
        if (isNode(v)) {
          const r = visit(v, depth + 1);
          if (r !== v) node[k] = r; // an own member ("__proto__" too): its position stays
        }
      }
      const r = edit(node);
      return r === undefined ? node : r;
    }

    function place(parent, slot, value) {
      if (parent === null) result = value;
      else if (typeof slot === 'number') parent[slot] = value;
      else put(parent, slot, value);
    }

    if (isNode(root)) {
      if (large(root)) push(root, 0, null, null);
      else result = visit(root, 0);
    }

    function run(budget) {
      visited = 0;
      while (sp >= 0 && visited < budget) {
        const top = sp;
        const node = nodes[top];
        const keys = keyLists[top];
        const n = keys === null ? node.length : keys.length;
        const i = next[top];
        if (i >= n) {
          const parent = parents[top];
          const slot = slots[top];
          nodes[top] = keyLists[top] = parents[top] = null;
          sp--;
          visited++;
          if (keys !== null) {
            const r = edit(node);
            if (r !== undefined) place(parent, slot, r);
          }
          continue;
        }
        next[top] = i + 1;
        const slot = keys === null ? i : keys[i];
        const v = node[slot];
        visited++;
        if (!isNode(v)) continue;
        if (large(v)) push(v, depths[top] + 1, node, slot);
        else {
          const r = visit(v, depths[top] + 1);
          if (r !== v) place(node, slot, r);
        }
      }
      count += visited;
      return sp < 0;
    }

    return { run, get count() { return count; }, get result() { return result; } };
  }

  // ---------------------------------------------------------------------------------------
  // Running

  function* drive(walk, cancelled, progressValue) {
    while (!walk.run(CHUNK)) {
      yield progressValue;
      if (cancelled && cancelled()) throw cancelledError();
    }
    return walk.result;
  }

  function* stepJob(value, step, at, cancelled) {
    if (step.op === 'flatten') {
      const job = W.flattenJob(value, { separator: step.separator, arrays: step.arrays }, { move: true, cancelled });
      return yield* job();
    }
    if (step.op === 'unflatten') {
      const job = W.unflattenJob(value, { separator: step.separator },
        { strict: { maxTokens: MAX_DEPTH, depthMessage: DEPTH_MESSAGE }, cancelled });
      return yield* job();
    }
    return yield* drive(createObjectWalk(value, fieldEdit(step), MAX_DEPTH), cancelled, at);
  }

  // The plain run, step after step over the whole value: the reference every faster route
  // must equal, and the route taken whenever that one fails (so a failure is always the one
  // this run meets first, with its step number).
  function* stepByStep(source, checked, o, cancelled) {
    const n = checked.length;
    // One private copy; every step works in place on it or replaces it.
    const copier = W.createCopier(MAX_DEPTH, DEPTH_MESSAGE);
    let value = copier.begin(source);
    while (!copier.idle) {
      copier.run(CHUNK);
      yield 0;
      if (cancelled && cancelled()) throw cancelledError();
    }
    for (let i = 1; i <= n; i++) {
      if (o.step) o.step(i, n);
      try {
        value = yield* stepJob(value, checked[i - 1], i, cancelled);
      } catch (e) {
        throw inStep(e, i);
      }
    }
    return value;
  }

  function inStep(e, i) {
    const text = errorPair(e);
    const wrapped = pairError('Schritt ' + i + ': ' + text.de, 'Step ' + i + ': ' + text.en);
    wrapped.step = i;
    if (e && e.cancelled) wrapped.cancelled = true;
    return wrapped;
  }

  // ---------------------------------------------------------------------------------------
  // Stages: adjacent field steps walked together, one visit of each object for all of them,
  // and, as the first stage, together with the copy, record by record for a root array (and
  // with a flatten that follows them), so each record is copied, edited and flattened while
  // it is at hand instead of once per step over the whole document.
  //
  // Walking steps a, b together edits each object with a then b, children first. That is
  // what a then b over the whole value gives: an edit reads only its own object's members
  // (scalars, names, whether a member is a container), which the edits of its children never
  // change. Only one thing differs, and it is kept out: a subtree an earlier step drops
  // (delete, convert to null) is still met by the later steps — a failure there, or any
  // failure at all, sends the whole run to the step-by-step route, which then answers.

  const FIELD_OPS = Object.freeze(['rename', 'delete', 'convert', 'trim', 'replace', 'merge', 'split']);
  // Elements of a root array up to this many nodes are done at once, by recursion; larger
  // ones (found by running out of it) go through the walks in slices.
  const SMALL_RECORD = 2048;
  const TOO_LARGE = Object.freeze({ tooLarge: true });
  // Records with more members are edited as objects (a plan is found by comparing names).
  const MAX_LISTED = 64;
  const PLANS = 16; // plans kept per stage
  const NOT_LISTED = Object.freeze({ notListed: true });

  // [{ first, fields: [step], flatten: step | null, alone: step | null }], first 1-based.
  function stagesOf(checked) {
    const out = [];
    let i = 0;
    while (i < checked.length) {
      const stage = { first: i + 1, fields: [], flatten: null, alone: null };
      while (i < checked.length && FIELD_OPS.includes(checked[i].op)) {
        stage.fields.push(checked[i]);
        i++;
      }
      if (i < checked.length && checked[i].op === 'flatten') stage.flatten = checked[i++];
      else if (stage.fields.length === 0) stage.alone = checked[i++];
      out.push(stage);
    }
    return out;
  }

  // One edit applying several field steps in their order; an object a step answers in place
  // of the one it got is what the next step gets.
  function chained(edits) {
    if (edits.length === 1) return edits[0];
    return (o) => {
      let current = o;
      let replaced = false;
      for (let i = 0; i < edits.length; i++) {
        const r = edits[i](current);
        if (r !== undefined) {
          current = r;
          replaced = true;
        }
      }
      return replaced ? current : undefined;
    };
  }

  const flatOptionsOf = (step) => ({ separator: step.separator, arrays: step.arrays });

  // The copy of `value` (a container `depth` levels below the root) with the stage's edit
  // and flatten, through the walks in slices.
  function* copyAndWalk(value, depth, edit, flatten, cancelled, at) {
    const copier = W.createCopier(MAX_DEPTH - depth, DEPTH_MESSAGE);
    let copy = copier.begin(value);
    while (!copier.idle) {
      copier.run(CHUNK);
      yield at;
      if (cancelled && cancelled()) throw cancelledError();
    }
    if (edit !== null) copy = yield* drive(createObjectWalk(copy, edit, MAX_DEPTH - depth), cancelled, at);
    if (flatten !== null && (depth === 0 || isPlainObject(copy))) {
      copy = yield* W.flattenJob(copy, flatOptionsOf(flatten), { move: true, cancelled })();
    }
    return copy;
  }

  // The first stage over a root array, element by element. `parts`: the stage's field edits
  // (fieldEditParts, in step order); `index(record)`: seeds a finished record's wide objects,
  // or null. Answers { out, unindexed }: the records, and those too large to index here.
  //
  // Without a flatten each record is copied and its copy edited. With one, the flatten builds
  // new records anyway, so a record is edited copy-on-write: an object is copied only when a
  // step touches it or one of its members was replaced, everything else is read from the
  // source; the only source values the flat record keeps are the arrays it holds as values,
  // and those are copied (or, when already private, have their source members copied).
  function* recordsStage(source, parts, flatten, index, cancelled, at) {
    const edit = parts.length === 0 ? null : chained(parts.map((part) => (o) => (part.touches(o) ? part.apply(o) : undefined)));
    const isNode = (v) => v !== null && typeof v === 'object' && !isExactNumber(v);
    // Containers of the record at hand made by its edit: a list, as there are only a few
    // (a Set cleared for each of millions of records costs more than it saves).
    const fresh = [];
    const flattenRecord = flatten === null ? null : W.createRecordFlattener(flatOptionsOf(flatten), privateCopy);
    let budget = 0;

    // The copy of a container `depth` levels below the root, its objects edited. Copied whole
    // first (a spread defines own members, "__proto__" included, in the source's order), then
    // its container members are replaced by their copies.
    function copyEdit(src, depth) {
      if (depth > MAX_DEPTH) throw pairError(DEPTH_MESSAGE.de, DEPTH_MESSAGE.en);
      if (Array.isArray(src)) {
        const n = src.length;
        budget -= n + 1;
        if (budget < 0) throw TOO_LARGE;
        const dst = src.slice();
        for (let i = 0; i < n; i++) {
          const v = dst[i];
          if (isNode(v)) dst[i] = copyEdit(v, depth + 1);
        }
        return dst;
      }
      const dst = { ...src };
      for (const k in dst) {
        const v = dst[k];
        if (isNode(v)) dst[k] = copyEdit(v, depth + 1);
        budget--;
      }
      if (--budget < 0) throw TOO_LARGE;
      if (edit === null) return dst;
      const r = edit(dst);
      return r === undefined ? dst : r;
    }

    // The container edited copy-on-write: itself when nothing in it changes.
    function editShared(src, depth) {
      if (depth > MAX_DEPTH) throw pairError(DEPTH_MESSAGE.de, DEPTH_MESSAGE.en);
      if (Array.isArray(src)) {
        const n = src.length;
        budget -= n + 1;
        if (budget < 0) throw TOO_LARGE;
        let dst = null;
        for (let i = 0; i < n; i++) {
          const v = src[i];
          if (!isNode(v)) continue;
          const r = editShared(v, depth + 1);
          if (r === v) continue;
          if (dst === null) {
            dst = src.slice();
            fresh.push(dst);
          }
          dst[i] = r;
        }
        return dst === null ? src : dst;
      }
      let current = src;
      const keys = Object.keys(src);
      for (let i = 0; i < keys.length; i++) {
        const k = keys[i];
        const v = src[k];
        budget--;
        if (!isNode(v)) continue;
        const r = editShared(v, depth + 1);
        if (r === v) continue;
        if (current === src) current = { ...src };
        current[k] = r;
      }
      if (--budget < 0) throw TOO_LARGE;
      for (let j = 0; j < parts.length; j++) {
        const part = parts[j];
        if (!part.touches(current)) continue;
        if (current === src && part.replaced !== undefined) {
          // A value that stays as it was (a trimmed text without spaces) needs no copy.
          const next = part.replaced(current);
          if (next === current[part.field]) continue;
          current = { ...src };
          current[part.field] = next;
          continue;
        }
        if (current === src && !part.rebuilds) current = { ...src };
        const r = part.apply(current);
        if (r !== undefined) current = r;
        if (current === src) current = { ...src }; // a rebuild answers a new object; never the source
      }
      if (current !== src) fresh.push(current);
      return current;
    }

    function copyValue(v) {
      if (Array.isArray(v)) {
        const dst = v.slice();
        for (let i = 0; i < dst.length; i++) if (isNode(dst[i])) dst[i] = copyValue(dst[i]);
        return dst;
      }
      const dst = { ...v };
      for (const k in dst) if (isNode(dst[k])) dst[k] = copyValue(dst[k]);
      return dst;
    }

    // A container the flat record keeps, made private: copied when it is the source's.
    function privateCopy(v) {
      if (!isNode(v)) return v;
      if (!fresh.includes(v)) return copyValue(v);
      if (Array.isArray(v)) {
        for (let i = 0; i < v.length; i++) if (isNode(v[i])) v[i] = privateCopy(v[i]);
      } else {
        for (const k in v) if (isNode(v[k])) v[k] = privateCopy(v[k]);
      }
      return v;
    }

    // With a flatten, a record is edited as its member list (when the steps add only names
    // that keep their order in one) and written straight into its flat record: no copy of
    // it, no object per step that rebuilds it. Its members are edited first (children before
    // their parent).
    const listed = flattenRecord !== null && parts.every((part) => part.adds.every(listableName));
    // The plans of the name lists met most recently: record arrays mostly hold a few.
    const plans = [];
    let lastPlan = null;
    let evict = 0;
    function planOf(keys) {
      if (lastPlan !== null && sameNames(lastPlan.keys, keys)) return lastPlan;
      for (let i = 0; i < plans.length; i++) {
        if (sameNames(plans[i].keys, keys)) return (lastPlan = plans[i]);
      }
      const p = createPlan(keys);
      for (let j = 0; j < parts.length; j++) parts[j].plan(p);
      p.paths = p.names.map((name) => flattenRecord.topPath(name));
      if (plans.length < PLANS) plans.push(p);
      else {
        plans[evict] = p;
        evict = (evict + 1) % PLANS;
      }
      return (lastPlan = p);
    }
    const values = [];
    function flattenListed(src) {
      const keys = Object.keys(src);
      if (keys.length > MAX_LISTED) throw NOT_LISTED;
      const plan = planOf(keys);
      for (let i = 0; i < keys.length; i++) {
        let v = src[keys[i]];
        budget--;
        if (isNode(v)) v = editShared(v, 2);
        values[i] = v;
      }
      if (--budget < 0) throw TOO_LARGE;
      const ops = plan.ops;
      for (let j = 0; j < ops.length; j++) ops[j](values);
      return flattenRecord.planned(plan.paths, plan.slots, values);
    }

    // The flat record of a source record, the stage's edits applied.
    function flattenEdited(element) {
      if (listed && isPlainObject(element)) {
        try {
          const flat = flattenListed(element);
          fresh.length = 0;
          return flat;
        } catch (e) {
          fresh.length = 0;
          if (e !== NOT_LISTED) throw e;
          budget = SMALL_RECORD;
        }
      }
      const edited = editShared(element, 1);
      const flat = isPlainObject(edited) ? flattenRecord(edited) : privateCopy(edited);
      fresh.length = 0;
      return flat;
    }

    // No object of a finished record has more members than the record's nodes (each a
    // member of at most one object) plus what the steps add to each of its objects: a
    // record whose nodes times this stays within WIDE_OBJECT holds no wide object, and its
    // count is spared.
    let widening = 1;
    for (const part of parts) widening += part.adds.length;

    const out = [];
    const unindexed = [];
    let used = 0;
    for (let ri = 0; ri < source.length; ri++) {
      const element = source[ri];
      let result = element;
      if (isContainer(element)) {
        budget = SMALL_RECORD;
        try {
          if (flattenRecord === null) result = copyEdit(element, 1);
          else result = flattenEdited(element);
          const nodes = SMALL_RECORD - budget;
          if (index !== null && nodes * widening > WIDE_OBJECT && isContainer(result)) index(result);
          used += nodes;
        } catch (e) {
          if (e !== TOO_LARGE) throw e;
          fresh.length = 0;
          result = yield* copyAndWalk(element, 1, edit, flatten, cancelled, at);
          unindexed.push(result);
        }
      }
      out.push(result);
      if (++used >= CHUNK) {
        used = 0;
        yield at;
        if (cancelled && cancelled()) throw cancelledError();
      }
    }
    return { out, unindexed };
  }

  // The staged run; throws what the stages throw (the caller falls back on any failure).
  // `indexer(value)`: seeds every wide object in a value, or null. Answers { value,
  // unindexed }: unindexed null when the value still needs the index walk, else the parts of
  // it that do.
  function* staged(source, checked, o, cancelled, state, indexer) {
    const n = checked.length;
    let unindexed = null;
    let value = source;
    let copied = false;
    for (const stage of stagesOf(checked)) {
      const last = stage.first + stage.fields.length + (stage.flatten !== null || stage.alone !== null ? 1 : 0) - 1;
      for (let i = stage.first; i <= last; i++) {
        state.current = i;
        if (o.step) {
          try {
            o.step(i, n);
          } catch (e) {
            state.callerError = e;
            throw e;
          }
        }
        if (cancelled && cancelled()) throw cancelledError();
      }
      const edit = stage.fields.length === 0 ? null : chained(stage.fields.map((step) => fieldEdit(step)));
      const at = last;
      if (!copied) {
        copied = true;
        if (Array.isArray(source) && (edit !== null || stage.flatten !== null)) {
          const parts = stage.fields.map((step) => fieldEditParts(step));
          // The last stage seeds the records' wide objects as it makes them.
          const index = last === n && stage.alone === null ? indexer : null;
          const made = yield* recordsStage(source, parts, stage.flatten, index, cancelled, at);
          value = made.out;
          if (index !== null) unindexed = made.unindexed;
        } else {
          value = yield* copyAndWalk(source, 0, edit, stage.flatten, cancelled, at);
        }
      } else {
        if (edit !== null) value = yield* drive(createObjectWalk(value, edit, MAX_DEPTH), cancelled, at);
        if (stage.flatten !== null) value = yield* stepJob(value, stage.flatten, at, cancelled);
      }
      if (stage.alone !== null) value = yield* stepJob(value, stage.alone, at, cancelled);
    }
    return { value, unindexed };
  }

  function runJob(source, list, options) {
    const o = options || {};
    const cancelled = typeof o.cancelled === 'function' ? o.cancelled : null;
    const seed = typeof o.indexKeys === 'function' ? o.indexKeys : null;
    // Counted without listing: a key list per object would allocate one array for each of
    // millions of records only to find them narrow.
    const index = (object) => {
      let count = 0;
      for (const _ in object) {
        if (++count > WIDE_OBJECT) {
          seed(object, Object.keys(object));
          return;
        }
      }
    };
    return function* pipeline() {
      const checked = steps(list);
      const n = checked.length;
      if (cancelled && cancelled()) throw cancelledError();

      let value;
      let unindexed = null; // null: the whole value still needs its index walk
      if (o.stepByStep === true) {
        value = yield* stepByStep(source, checked, o, cancelled);
      } else {
        const state = { current: 0, callerError: null };
        // A record's wide objects, children first, as the index walk would meet them (a
        // record here is small: the stage's recursion bound holds).
        const indexRecord = (v) => {
          if (Array.isArray(v)) {
            for (let i = 0; i < v.length; i++) if (isContainer(v[i])) indexRecord(v[i]);
            return;
          }
          let count = 0; // members counted on the way, no second pass
          for (const k in v) {
            count++;
            const member = v[k];
            if (member !== null && typeof member === 'object' && !isExactNumber(member)) indexRecord(member);
          }
          if (count <= WIDE_OBJECT) return;
          try {
            seed(v, Object.keys(v));
          } catch (e) {
            state.callerError = e;
            throw e;
          }
        };
        let done = null;
        try {
          done = yield* staged(source, checked, o, cancelled, state, seed === null ? null : indexRecord);
        } catch (e) {
          if (e === state.callerError) throw e;
          if (e && e.cancelled) throw state.current === 0 ? e : inStep(e, state.current);
        }
        if (done === null) {
          // Steps told already are not told again: the status line never goes back.
          const told = state.current;
          const step = o.step ? (i, count) => { if (i > told) o.step(i, count); } : null;
          value = yield* stepByStep(source, checked, { ...o, step }, cancelled);
        } else {
          value = done.value;
          unindexed = done.unindexed;
        }
      }

      if (seed !== null) {
        if (unindexed === null) yield* drive(createObjectWalk(value, index, Infinity), cancelled, n + 1);
        else for (const part of unindexed) yield* drive(createObjectWalk(part, index, Infinity), cancelled, n + 1);
      }
      if (cancelled && cancelled()) throw cancelledError();
      return value;
    };
  }

  function run(source, list, options) {
    const o = options || {};
    return W.runInSlices(() => runJob(source, list, o), {
      scheduler: o.scheduler,
      owner: o.owner,
      progress: typeof o.progress === 'function' ? o.progress : null,
    });
  }

  function runSync(source, list, options) {
    const it = runJob(source, list, options)();
    for (;;) {
      const s = it.next();
      if (s.done) return s.value;
    }
  }

  // "orders.json" → "orders-transformed.json".
  function resultName(sourceName) {
    return String(sourceName || 'data.json').replace(/\.json$/i, '') + '-transformed.json';
  }

  // ---------------------------------------------------------------------------------------
  // Profiles ({ name, steps }), stored as one list under PROFILES_KEY

  // The valid profiles of a stored list; anything else is left out silently.
  function profiles(value) {
    if (!Array.isArray(value)) return [];
    const out = [];
    const taken = new Set();
    for (const entry of value.slice(0, MAX_PROFILES)) {
      if (entry === null || typeof entry !== 'object' || typeof entry.name !== 'string') continue;
      const name = entry.name.trim();
      if (name === '' || name.length > MAX_NAME || taken.has(name)) continue;
      let checked;
      try {
        checked = steps(entry.steps);
      } catch (e) {
        continue;
      }
      taken.add(name);
      out.push(Object.freeze({ name, steps: checked }));
    }
    return out;
  }

  // The list with the profile saved (replacing one of the same name in place) and its index.
  function saveProfile(list, name, stepList) {
    const trimmed = String(name === undefined || name === null ? '' : name).trim();
    if (trimmed === '' || trimmed.length > MAX_NAME) throw pairError('Bitte einen Profilnamen mit 1 bis 80 Zeichen eingeben.', 'Enter a profile name with 1 to 80 characters.');
    const checked = steps(stepList);
    const profile = Object.freeze({ name: trimmed, steps: checked });
    const next = list.slice();
    const at = next.findIndex((p) => p.name === trimmed);
    if (at >= 0) {
      next[at] = profile;
      return { profiles: next, index: at };
    }
    if (next.length >= MAX_PROFILES) throw pairError('Maximal 50 Profile.', 'Maximum of 50 profiles.');
    next.push(profile);
    return { profiles: next, index: next.length - 1 };
  }

  function removeProfile(list, name) {
    return list.filter((p) => p.name !== name);
  }

  const PipelineCore = Object.freeze({
    OPS, TYPES, MAX_STEPS, MAX_PARAM, MAX_DEPTH, PROFILES_KEY, MAX_PROFILES, MAX_NAME,
    steps, newStep, convert, run, runJob, runSync, resultName,
    profiles, saveProfile, removeProfile,
  });

  return PipelineCore;
})();

export default PipelineCore;
