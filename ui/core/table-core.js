// TableCore — an array of records as a table: which array a table shows, each record
// flattened into columns (nested fields as paths such as address.city or tags[0]), the column
// order, the rows after the quick filter, the column rules and the sort, each cell's text and
// colour, the column state (shown, pinned, ordered, at most 200 visible), the numbers of the
// info line and the scrolling, and the workbook rows of an export. Pure: no DOM, inputs never
// changed, rows never share a container with the document.
//
// The two long walks, building (flattening every record) and preparing (filtering and sorting
// every row), are written once as resumable steps with a deadline and offered three ways:
//   plain   buildTable(array)               prepareTableData(rows, view)
//   steps   createTableBuild(array)         createTablePrepare(rows, view)   .step(deadline)
//   job     tableBuildJob(array)            tablePrepareJob(rows, view)      for the slice scheduler
// so a result in slices equals the plain one by construction.
//
// A flattened row is a plain object whose own fields are its columns; read a cell with
// `cellValue(row, column)` (an absent field is undefined, never an inherited member).

import JsonCore from './json-core.js';
import WorkspaceViews from './workspace-views.js';
import { pair, pairError } from './text-pair.js';

const TableCore = (function () {
  const MAX_TABLE_COLUMNS = 200; // visible columns at most
  const TABLE_ROW_HEIGHT = 28; // px, every body row
  const TABLE_HEADER_HEIGHT = 35; // px, the header row
  const COLUMN_WIDTH = 180; // px, every data column
  const NUMBER_COLUMN_WIDTH = 60; // px, the leading "#" column
  const ARRAY_DEPTH_LIMIT = 3; // deepest array nesting still expanded into columns
  const ARRAY_ITEMS = 3; // items of each array expanded into columns
  const CELL_TEXT_MAX = 50; // characters of a string shown in a cell
  const SEARCH_DEPTH = 5; // levels findFirstObjectArray looks into
  const EXPORT_SAMPLE_ROWS = 100; // data rows measured for the export's column widths
  const EXPORT_WIDTH_CAP = 50; // characters, the widest export column
  const EXPORT_SHEET = 'Daten';
  const EXPORT_CELL_MAX = 32767; // characters a workbook cell holds; the library refuses more
  // Records (or comparisons) between two looks at the clock: a look costs far more than a
  // record, and 256 records take well under a millisecond.
  const CHECK_EVERY = 256;

  const NO_ARRAY_MESSAGE = pair('Kein Array von Objekten gefunden für Tabellenansicht.', 'No array of objects found for the table view.');
  const HIDE_FIRST = pair('Zuerst eine andere Spalte ausblenden.', 'Hide another column first.');

  // Cell colours by class and theme; nulls are italic too.
  const CELL_COLOURS = Object.freeze({
    dark: Object.freeze({ string: '#ce9178', number: '#b5cea8', boolean: '#569cd6', 'null-val': '#569cd6' }),
    light: Object.freeze({ string: '#a31515', number: '#098658', boolean: '#0000ff', 'null-val': '#0000ff' }),
  });

  const { valueKind, cellText, compareNumbers, filterRows } = WorkspaceViews;
  const hasOwn = Object.prototype.hasOwnProperty;
  const now = typeof performance !== 'undefined' && typeof performance.now === 'function'
    ? () => performance.now()
    : () => Date.now();
  // Locale-aware text order, the same as String.prototype.localeCompare without arguments.
  const collator = new Intl.Collator();

  // An object or an array (a record may be either); an exact number is a number.
  function isContainer(value) {
    const kind = valueKind(value);
    return kind === 'object' || kind === 'array';
  }

  function cellValue(row, column) {
    return hasOwn.call(row, column) ? row[column] : undefined;
  }

  // ---------------------------------------------------------------------------------------
  // Which array

  // The first array within `maxDepth` levels whose first element is an object or an array;
  // depth first, children in order, descending into containers only.
  function findFirstObjectArray(value, maxDepth = SEARCH_DEPTH, depth = 0) {
    if (depth > maxDepth || !isContainer(value)) return null;
    if (Array.isArray(value)) {
      if (value.length > 0 && isContainer(value[0])) return value;
      for (let i = 0; i < value.length; i++) {
        const hit = isContainer(value[i]) ? findFirstObjectArray(value[i], maxDepth, depth + 1) : null;
        if (hit !== null) return hit;
      }
      return null;
    }
    for (const key of Object.keys(value)) {
      const child = value[key];
      const hit = isContainer(child) ? findFirstObjectArray(child, maxDepth, depth + 1) : null;
      if (hit !== null) return hit;
    }
    return null;
  }

  // A selected or root array is taken when its first element is of the type object (null
  // counts: its null elements then give no rows).
  function startsWithObjectType(value) {
    return Array.isArray(value) && value.length > 0 && (value[0] === null || isContainer(value[0]));
  }

  // The array a table opens for `data` with `selectedPath` selected (or null), and why:
  //   { array, path, source: 'selected' | 'root' | 'found' }   path: the title path
  //   { array: null, source: 'none', message }                  nothing to show (message: a
  //                                                             { de, en } pair; null without a document)
  function chooseTableArray(data, selectedPath = null) {
    if (data === undefined) return { array: null, path: null, source: 'none', message: null };
    if (typeof selectedPath === 'string' && selectedPath !== 'root') {
      let value;
      try {
        value = JsonCore.getAtPath(data, selectedPath);
      } catch {
        value = undefined; // a path that names nothing selects nothing
      }
      if (startsWithObjectType(value)) return { array: value, path: selectedPath, source: 'selected' };
    }
    if (startsWithObjectType(data)) return { array: data, path: 'root', source: 'root' };
    const found = findFirstObjectArray(data);
    if (found !== null) return { array: found, path: 'root', source: 'found' };
    return { array: null, path: null, source: 'none', message: NO_ARRAY_MESSAGE };
  }

  // ---------------------------------------------------------------------------------------
  // Flattening
  //
  // Column names repeat in every record, so each name is made once: a tree of name nodes
  // mirrors the fields seen so far (a node per key of an object, per index of an array, and
  // the `.length` of a long array), and a record's walk only looks its keys up there. A node
  // becomes a column when a value is first stored under it. The walk keeps its own stack, so
  // objects nested deeper than the call stack reaches are no limit.

  function nameNode(name) {
    return { name, keys: null, items: null, length: null, column: false };
  }

  function createFlattener(maxArrayDepth = ARRAY_DEPTH_LIMIT, maxArrayExpand = ARRAY_ITEMS) {
    const columns = []; // names in the order first stored
    // Frames of the walk: the container, its name node, its array depth, its keys (null for
    // an array) and the next member.
    const fv = [];
    const fn = [];
    const fd = [];
    const fk = [];
    const fi = [];
    let top = -1;

    function keyNode(node, key) {
      if (node.keys === null) node.keys = new Map();
      let child = node.keys.get(key);
      if (child === undefined) {
        const path = JsonCore.appendPath(node.name, key);
        child = nameNode(node.name === '' && path.charCodeAt(0) === 0x2e ? path.slice(1) : path);
        node.keys.set(key, child);
      }
      return child;
    }

    function itemNode(node, index) {
      if (node.items === null) node.items = [];
      let child = node.items[index];
      if (child === undefined) {
        child = nameNode(node.name + '[' + index + ']');
        node.items[index] = child;
      }
      return child;
    }

    function put(row, node, value) {
      if (node.name === '') return; // no prefix names no column
      if (!node.column) {
        node.column = true;
        columns.push(node.name);
      }
      // A column named __proto__ is an own field like any other, not the prototype.
      if (node.name === '__proto__') Object.defineProperty(row, '__proto__', { value, writable: true, enumerable: true, configurable: true });
      else row[node.name] = value;
    }

    // Stores `value` under `node`, or opens a frame for its members.
    function enter(row, value, node, depth) {
      const kind = valueKind(value);
      if (kind === 'object') {
        top++;
        fv[top] = value;
        fn[top] = node;
        fd[top] = depth;
        fk[top] = Object.keys(value);
        fi[top] = 0;
      } else if (kind === 'array') {
        if (depth > maxArrayDepth) put(row, node, value); // kept whole: it shows its length
        else if (value.length === 0) put(row, node, '[]');
        else {
          top++;
          fv[top] = value;
          fn[top] = node;
          fd[top] = depth;
          fk[top] = null;
          fi[top] = 0;
        }
      } else {
        put(row, node, value);
      }
    }

    function walk(row, value, node, depth) {
      const base = top;
      enter(row, value, node, depth);
      while (top > base) {
        const v = fv[top];
        const n = fn[top];
        const keys = fk[top];
        const i = fi[top];
        if (keys !== null) {
          if (i === keys.length) {
            fv[top--] = null;
            continue;
          }
          fi[top] = i + 1;
          const key = keys[i];
          enter(row, v[key], keyNode(n, key), fd[top]);
        } else {
          const shown = v.length < maxArrayExpand ? v.length : maxArrayExpand;
          if (i === shown) {
            if (v.length > maxArrayExpand && n.name !== '') {
              if (n.length === null) n.length = nameNode(n.name + '.length');
              put(row, n.length, v.length);
            }
            fv[top--] = null;
            continue;
          }
          fi[top] = i + 1;
          const item = v[i];
          const child = itemNode(n, i);
          if (isContainer(item)) enter(row, item, child, fd[top] + 1);
          else put(row, child, item);
        }
      }
    }

    const root = nameNode('');
    return {
      columns,
      // One record as a flattened row.
      flattenRecord(record) {
        const row = {};
        walk(row, record, root, 0);
        return row;
      },
      // The general form: `value` under `prefix` at array depth `arrayDepth`.
      flatten(value, prefix, arrayDepth) {
        const row = {};
        walk(row, value, prefix === '' ? root : nameNode(prefix), arrayDepth);
        return row;
      },
    };
  }

  function flattenObject(value, prefix = '', arrayDepth = 0, maxArrayDepth = ARRAY_DEPTH_LIMIT, maxArrayExpand = ARRAY_ITEMS) {
    return createFlattener(maxArrayDepth, maxArrayExpand).flatten(value, prefix, arrayDepth);
  }

  // Nesting (the "." and "[" in a name) first, fewer first; then locale-aware by name.
  function nesting(name) {
    let n = 0;
    for (let i = 0; i < name.length; i++) {
      const c = name.charCodeAt(i);
      if (c === 0x2e || c === 0x5b) n++;
    }
    return n;
  }

  function orderColumns(columns) {
    const keyed = columns.map((name) => ({ name, depth: nesting(name) }));
    keyed.sort((a, b) => a.depth - b.depth || collator.compare(a.name, b.name));
    return keyed.map((k) => k.name);
  }

  // Building: rows = the records (elements that are objects or arrays) flattened, columns in
  // their order. `step(deadline)` works until the clock reaches `deadline` (ms on the
  // performance clock; Infinity: to the end) and answers whether it is done.
  function createTableBuild(array, options = {}) {
    const flattener = createFlattener(options.maxArrayDepth, options.maxArrayExpand);
    const rows = [];
    let next = 0;
    let skipped = 0;
    let result = null;
    function step(deadline = Infinity) {
      const n = array.length;
      while (next < n) {
        const end = deadline === Infinity ? n : Math.min(n, next + CHECK_EVERY);
        for (; next < end; next++) {
          const record = array[next];
          if (isContainer(record)) rows.push(flattener.flattenRecord(record));
          else skipped++;
        }
        if (next < n && now() >= deadline) return false;
      }
      if (result === null) result = { rows, columns: orderColumns(flattener.columns), skipped };
      return true;
    }
    return {
      step,
      progress: () => (array.length === 0 ? 1 : next / array.length),
      result: () => result,
    };
  }

  function buildTable(array, options) {
    const build = createTableBuild(array, options);
    build.step(Infinity);
    return build.result();
  }

  // A job for the slice scheduler: yields its progress between slices.
  function tableBuildJob(array, options) {
    return function* buildJob(slice) {
      const build = createTableBuild(array, options);
      while (!build.step(now() + slice.timeLeft())) yield build.progress();
      return build.result();
    };
  }

  // ---------------------------------------------------------------------------------------
  // Preparing: quick filter, column rules, sort

  // Sort keys: absent and null after everything in both directions; numbers by value (an
  // exact number by its digits); anything else, and a number beside a text, by its text. The
  // texts are ranked once (their distinct values sorted locale-aware, equal ones one rank), so
  // the rows' sort compares integers; a text collated equal to another keeps its row's place.
  const KEY_NUMBER = 0;
  const KEY_EXACT = 1;
  const KEY_TEXT = 2;
  const KEY_ABSENT = 3;

  // A loop over 0 … n-1 in chunks, stopping at the deadline between two chunks: answers a
  // step function (deadline → done).
  function chunkedLoop(n, body) {
    let next = 0;
    return function step(deadline) {
      while (next < n) {
        const end = deadline === Infinity ? n : Math.min(n, next + CHECK_EVERY * 4);
        for (; next < end; next++) body(next);
        if (next < n && now() >= deadline) return false;
      }
      return true;
    };
  }

  // The stages of a sort of `rows` by `column`, each a step function; `done()` the sorted rows.
  function createRowSort(rows, column, ascending) {
    const n = rows.length;
    const kinds = new Uint8Array(n);
    const values = new Array(n);
    const ranks = new Int32Array(n);
    const rankOf = new Map(); // text → rank
    let texts = 0;
    let distinct = null;
    let sorter = null;
    let textSorter = null;
    const sorted = new Array(n);

    const readKeys = chunkedLoop(n, (i) => {
      const v = cellValue(rows[i], column);
      let kind;
      if (v === undefined || v === null) kind = KEY_ABSENT;
      else if (typeof v === 'number') kind = KEY_NUMBER;
      else if (valueKind(v) === 'number') kind = KEY_EXACT;
      else kind = KEY_TEXT;
      kinds[i] = kind;
      values[i] = v;
      if (kind === KEY_TEXT) texts++;
    });
    // Numbers get a text rank too when texts share the column: beside a text a number is text.
    const textOf = (v) => (typeof v === 'string' ? v : cellText(v));
    let collect = null;
    let rankTexts = null;
    let assign = null;

    function compareRows(a, b) {
      const ka = kinds[a];
      const kb = kinds[b];
      if (ka === KEY_ABSENT || kb === KEY_ABSENT) return ka === kb ? 0 : ka === KEY_ABSENT ? 1 : -1;
      let c;
      if (ka === KEY_NUMBER && kb === KEY_NUMBER) {
        const x = values[a];
        const y = values[b];
        c = x < y ? -1 : x > y ? 1 : 0;
      } else if (ka !== KEY_TEXT && kb !== KEY_TEXT) {
        c = compareNumbers(values[a], values[b]);
      } else {
        c = ranks[a] - ranks[b];
      }
      return ascending ? c : -c;
    }

    const stages = [
      readKeys,
      (deadline) => {
        if (texts === 0) return true;
        if (collect === null) {
          collect = chunkedLoop(n, (i) => {
            if (kinds[i] !== KEY_ABSENT) rankOf.set(textOf(values[i]), 0);
          });
        }
        return collect(deadline);
      },
      (deadline) => {
        if (texts === 0) return true;
        if (distinct === null) {
          distinct = [...rankOf.keys()];
          textSorter = createMergeSort(distinct.length, (a, b) => collator.compare(distinct[a], distinct[b]));
        }
        return textSorter.step(deadline);
      },
      (deadline) => {
        if (texts === 0) return true;
        if (rankTexts === null) {
          const order = textSorter.order();
          let rank = 0;
          rankTexts = chunkedLoop(order.length, (i) => {
            if (i > 0 && collator.compare(distinct[order[i - 1]], distinct[order[i]]) !== 0) rank++;
            rankOf.set(distinct[order[i]], rank);
          });
        }
        if (!rankTexts(deadline)) return false;
        if (assign === null) {
          assign = chunkedLoop(n, (i) => {
            if (kinds[i] !== KEY_ABSENT) ranks[i] = rankOf.get(textOf(values[i]));
          });
        }
        return assign(deadline);
      },
      (deadline) => {
        if (sorter === null) sorter = createMergeSort(n, compareRows);
        return sorter.step(deadline);
      },
      (() => {
        let place = null;
        return (deadline) => {
          if (place === null) {
            const order = sorter.order();
            place = chunkedLoop(n, (i) => {
              sorted[i] = rows[order[i]];
            });
          }
          return place(deadline);
        };
      })(),
    ];
    let stage = 0;
    return {
      step(deadline) {
        while (stage < stages.length) {
          if (!stages[stage](deadline)) return false;
          stage++;
        }
        return true;
      },
      done: () => sorted,
    };
  }

  // A stable bottom-up merge sort of the indices 0 … n-1 that can stop after any comparison
  // and go on later: the state of the merge in hand is kept between steps.
  function createMergeSort(n, compare) {
    let src = new Uint32Array(n);
    for (let i = 0; i < n; i++) src[i] = i;
    let dst = new Uint32Array(n);
    let width = 1;
    let lo = 0;
    let mid = 0;
    let hi = 0;
    let i = 0;
    let j = 0;
    let k = 0;
    let merging = false;
    function step(deadline) {
      let count = 0;
      while (width < n) {
        if (!merging) {
          if (lo >= n) {
            const t = src;
            src = dst;
            dst = t;
            width *= 2;
            lo = 0;
            continue;
          }
          mid = Math.min(lo + width, n);
          hi = Math.min(lo + 2 * width, n);
          i = lo;
          j = mid;
          k = lo;
          merging = true;
        }
        while (k < hi) {
          if (i < mid && (j >= hi || compare(src[i], src[j]) <= 0)) dst[k++] = src[i++];
          else dst[k++] = src[j++];
          if (++count === CHECK_EVERY * 4) {
            count = 0;
            if (deadline !== Infinity && now() >= deadline) return false;
          }
        }
        merging = false;
        lo = hi;
      }
      return true;
    }
    return { step, order: () => src };
  }

  // `view`: { filter, columns (the visible ones, searched by the quick filter), rules,
  // sortColumn, sortAscending }. Answers the rows shown, in order.
  function createTablePrepare(rows, view = {}) {
    const needle = typeof view.filter === 'string' ? view.filter.toLowerCase() : '';
    const searched = Array.isArray(view.columns) ? view.columns : [];
    const rules = Array.isArray(view.rules) ? view.rules : [];
    const sortColumn = typeof view.sortColumn === 'string' ? view.sortColumn : null;
    const ascending = view.sortAscending !== false;
    const kept = [];
    let next = 0;
    let sorter = null;
    let result = null;

    function passesQuickFilter(row) {
      for (let c = 0; c < searched.length; c++) {
        const column = searched[c];
        if (!hasOwn.call(row, column)) continue;
        const v = row[column];
        if (v === null) continue;
        const text = typeof v === 'string' ? v : cellText(v);
        if (text.toLowerCase().includes(needle)) return true;
      }
      return false;
    }

    function filterStep(deadline) {
      const n = rows.length;
      while (next < n) {
        const end = deadline === Infinity ? n : Math.min(n, next + CHECK_EVERY * 4);
        let chunk;
        if (needle === '') chunk = rows.slice(next, end);
        else {
          chunk = [];
          for (let i = next; i < end; i++) if (passesQuickFilter(rows[i])) chunk.push(rows[i]);
        }
        if (rules.length > 0) chunk = filterRows(chunk, rules);
        for (let i = 0; i < chunk.length; i++) kept.push(chunk[i]);
        next = end;
        if (next < n && now() >= deadline) return false;
      }
      return true;
    }

    function step(deadline = Infinity) {
      if (result !== null) return true;
      if (!filterStep(deadline)) return false;
      if (sortColumn === null) {
        result = kept;
        return true;
      }
      if (sorter === null) sorter = createRowSort(kept, sortColumn, ascending);
      if (!sorter.step(deadline)) return false;
      result = sorter.done();
      return true;
    }

    return {
      step,
      progress: () => (rows.length === 0 ? 1 : (sortColumn === null ? 1 : 0.5) * (next / rows.length)),
      result: () => result,
    };
  }

  function prepareTableData(rows, view) {
    const prepare = createTablePrepare(rows, view);
    prepare.step(Infinity);
    return prepare.result();
  }

  function tablePrepareJob(rows, view) {
    return function* prepareJob(slice) {
      const prepare = createTablePrepare(rows, view);
      while (!prepare.step(now() + slice.timeLeft())) yield prepare.progress();
      return prepare.result();
    };
  }

  // ---------------------------------------------------------------------------------------
  // Cells

  // A string cut to `max` code units, never inside a surrogate pair.
  function cutText(text, max) {
    if (text.length <= max) return text;
    let end = max;
    const c = text.charCodeAt(end - 1);
    if (c >= 0xd800 && c <= 0xdbff) end--;
    return text.slice(0, end) + '…';
  }

  // { kind, className, text } of one cell; the UI sets the text as text, never as markup.
  function formatCellValue(value) {
    if (value === undefined) return { kind: 'absent', className: 'null-val', text: '' };
    switch (valueKind(value)) {
      case 'null': return { kind: 'null', className: 'null-val', text: 'null' };
      case 'string': return { kind: 'string', className: 'string', text: '"' + cutText(value, CELL_TEXT_MAX) + '"' };
      case 'number': return { kind: 'number', className: 'number', text: cellText(value) };
      case 'boolean': return { kind: 'boolean', className: 'boolean', text: value ? 'true' : 'false' };
      case 'array': return { kind: 'array', className: '', text: '[' + value.length + ']' };
      default: return { kind: 'object', className: '', text: '{' + Object.keys(value).length + '}' };
    }
  }

  function cellColour(className, theme) {
    const colours = theme === 'light' ? CELL_COLOURS.light : CELL_COLOURS.dark;
    return hasOwn.call(colours, className) ? { color: colours[className], italic: className === 'null-val' } : null;
  }

  // ---------------------------------------------------------------------------------------
  // Column state: { all (every column, the user's order), hidden (Set), pinned (Set), rules }.
  // Every operation answers a new state.

  function initializeTableColumns(columns) {
    const all = columns.slice();
    return { all, hidden: new Set(all.slice(MAX_TABLE_COLUMNS)), pinned: new Set(), rules: [] };
  }

  // The visible columns: pinned ones first, each group in the order of `all`.
  function syncTableColumns(state) {
    const pinned = [];
    const rest = [];
    for (const c of state.all) {
      if (state.hidden.has(c)) continue;
      (state.pinned.has(c) ? pinned : rest).push(c);
    }
    return pinned.concat(rest);
  }

  function visibleCount(state) {
    let n = 0;
    for (const c of state.all) if (!state.hidden.has(c)) n++;
    return n;
  }

  const withState = (state, parts) => ({ all: state.all, hidden: state.hidden, pinned: state.pinned, rules: state.rules, ...parts });

  // Shows or hides `column`. A 201st visible column is refused: { state unchanged, refused:
  // the texts }; otherwise { state, refused: null }.
  function setColumnShown(state, column, shown) {
    if (!state.all.includes(column) || shown === !state.hidden.has(column)) return { state, refused: null };
    if (shown && visibleCount(state) >= MAX_TABLE_COLUMNS) return { state, refused: HIDE_FIRST };
    const hidden = new Set(state.hidden);
    if (shown) hidden.delete(column);
    else hidden.add(column);
    return { state: withState(state, { hidden }), refused: null };
  }

  function toggleColumnPin(state, column) {
    if (!state.all.includes(column)) return state;
    const pinned = new Set(state.pinned);
    if (pinned.has(column)) pinned.delete(column);
    else pinned.add(column);
    return withState(state, { pinned });
  }

  // Swaps `column` with its neighbour in `all` (delta -1: left, +1: right).
  function canMoveColumn(state, column, delta) {
    const at = state.all.indexOf(column);
    return at >= 0 && at + delta >= 0 && at + delta < state.all.length;
  }

  function moveColumn(state, column, delta) {
    if (!canMoveColumn(state, column, delta)) return state;
    const all = state.all.slice();
    const at = all.indexOf(column);
    all[at] = all[at + delta];
    all[at + delta] = column;
    return withState(state, { all });
  }

  // The rule of `column` replaced (it goes to the end of the list) or, with no operator,
  // removed.
  function setColumnRule(state, column, op, value = '') {
    const rules = state.rules.filter((r) => r.column !== column);
    if (typeof op === 'string' && op !== '') rules.push({ column, op, value: String(value) });
    return withState(state, { rules });
  }

  // Back to the first 200 columns in character-code order, no pins, no rules.
  function resetTableColumns(state) {
    return initializeTableColumns(state.all.slice().sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)));
  }

  // The state of a saved view fitted to the table (WorkspaceCore.applySavedView's answer).
  function columnsFromView(fitted) {
    return { all: fitted.columns.slice(), hidden: new Set(fitted.hidden), pinned: new Set(fitted.pinned), rules: fitted.rules.map((r) => ({ ...r })) };
  }

  // The column panel's rows: pinned columns first, each group in the order of `all`.
  function columnPanelRows(state) {
    const rule = new Map(state.rules.map((r) => [r.column, r]));
    const row = (column) => ({
      column,
      shown: !state.hidden.has(column),
      pinned: state.pinned.has(column),
      canMoveLeft: canMoveColumn(state, column, -1),
      canMoveRight: canMoveColumn(state, column, 1),
      op: rule.has(column) ? rule.get(column).op : '',
      value: rule.has(column) ? rule.get(column).value : '',
    });
    return state.all.filter((c) => state.pinned.has(c)).map(row).concat(state.all.filter((c) => !state.pinned.has(c)).map(row));
  }

  // Left offsets of the pinned cells 1 … k of every row (cell 0 is the "#" column).
  function pinnedOffsets(state) {
    const visible = syncTableColumns(state);
    const offsets = [];
    for (let i = 0; i < visible.length && state.pinned.has(visible[i]); i++) offsets.push(i * COLUMN_WIDTH);
    return offsets;
  }

  // ---------------------------------------------------------------------------------------
  // Scrolling and texts

  // The rows a table area of `areaHeight` px shows from `requestedStart` on.
  function visibleWindow(rowCount, areaHeight, requestedStart) {
    const visible = Math.max(1, Math.floor((areaHeight - TABLE_HEADER_HEIGHT) / TABLE_ROW_HEIGHT));
    const maxStart = Math.max(0, rowCount - visible);
    const wanted = Math.round(Number(requestedStart));
    const start = Number.isFinite(wanted) ? Math.min(Math.max(0, wanted), maxStart) : 0;
    return { visible, maxStart, start, end: Math.min(rowCount, start + visible) };
  }

  // What a wheel event does: { horizontal: px } or { rows: ±n }, or null (not handled).
  function wheelStep(deltaX, deltaY, shiftKey) {
    const horizontal = shiftKey && deltaY !== 0 ? deltaY : deltaX;
    if (shiftKey || Math.abs(horizontal) > Math.abs(deltaY)) return horizontal === 0 ? null : { horizontal };
    if (deltaY === 0) return null;
    return { rows: Math.sign(deltaY) * Math.max(1, Math.round(Math.abs(deltaY) / TABLE_ROW_HEIGHT)) };
  }

  // The first row after a key on the table area, or null for a key the table leaves alone.
  function keyStart(key, start, visible, rowCount) {
    switch (key) {
      case 'ArrowDown': return start + 1;
      case 'ArrowUp': return start - 1;
      case 'PageDown': return start + visible;
      case 'PageUp': return start - visible;
      case 'Home': return 0;
      case 'End': return Math.max(0, rowCount - visible);
      default: return null;
    }
  }

  // The texts the table shows are { de, en } pairs.
  function tableTitle(path, rowCount, loading = false) {
    return pair(`Tabellenansicht – ${path} (${rowCount} Zeilen)` + (loading ? ' — lade…' : ''),
      `Table view – ${path} (${rowCount} rows)` + (loading ? ' — loading…' : ''));
  }

  // The info line: `shown` rows of `total` (a filter is active when fewer are shown), the
  // window start … end - 1.
  function tableInfoText(shown, total, start, end) {
    const filtered = shown < total;
    if (shown === 0) return filtered ? pair(`0 von ${total} Zeilen gefiltert`, `0 of ${total} rows filtered`) : pair('0 Zeilen insgesamt', '0 rows in total');
    return pair(`Zeilen ${start + 1}–${end} von ${shown}` + (filtered ? ` (gefiltert aus ${total})` : ''),
      `Rows ${start + 1}–${end} of ${shown}` + (filtered ? ` (filtered from ${total})` : ''));
  }

  // ---------------------------------------------------------------------------------------
  // Export

  // A cell of the workbook: absent and null empty, an array kept whole as [length], an object
  // as its JSON text, an exact number as its token (a spreadsheet number is a double and
  // would round it), anything else unchanged: strings in full, numbers and booleans as such.
  function exportCell(value) {
    if (value === undefined || value === null) return '';
    switch (valueKind(value)) {
      case 'array': return '[' + value.length + ']';
      case 'object': return JSON.stringify(value);
      case 'number': return typeof value === 'number' ? value : value.rawJSON;
      default: return value;
    }
  }

  // The rows of the export (the header "#" and the columns, then per row its position and its
  // cells), the column widths in characters (the longest text of the header and the first 100
  // data rows plus 2, at most 50), and `tooLong`: the first text longer than a workbook cell
  // holds ({ row: its position, column, length }), or null.
  function tableExportRows(rows, columns) {
    const aoa = new Array(rows.length + 1);
    aoa[0] = ['#'].concat(columns);
    let tooLong = null;
    for (let c = 0; c < columns.length && tooLong === null; c++) {
      if (columns[c].length > EXPORT_CELL_MAX) tooLong = { row: 0, column: columns[c], length: columns[c].length };
    }
    for (let r = 0; r < rows.length; r++) {
      const row = rows[r];
      const line = new Array(columns.length + 1);
      line[0] = r + 1;
      for (let c = 0; c < columns.length; c++) {
        const cell = exportCell(cellValue(row, columns[c]));
        if (tooLong === null && typeof cell === 'string' && cell.length > EXPORT_CELL_MAX) {
          tooLong = { row: r + 1, column: columns[c], length: cell.length };
        }
        line[c + 1] = cell;
      }
      aoa[r + 1] = line;
    }
    const sample = Math.min(aoa.length, EXPORT_SAMPLE_ROWS + 1);
    const widths = aoa[0].map((_, c) => {
      let longest = 0;
      for (let r = 0; r < sample; r++) longest = Math.max(longest, String(aoa[r][c]).length);
      return Math.min(longest + 2, EXPORT_WIDTH_CAP);
    });
    return { aoa, widths, tooLong };
  }

  // Why a workbook cannot hold the export, or null. Cutting the text would export other data
  // than the table shows, so the export is refused and names the cell.
  function exportRefusal(exported) {
    const t = exported.tooLong;
    if (t === null) return null;
    const where = t.row === 0 ? `Spaltenname ${t.column}` : `Zeile ${t.row}, Spalte ${t.column}`;
    const whereEn = t.row === 0 ? `Column name ${t.column}` : `Row ${t.row}, column ${t.column}`;
    return pair(`${where}: Text mit ${t.length} Zeichen; eine Excel-Zelle fasst höchstens ${EXPORT_CELL_MAX} Zeichen.`,
      `${whereEn}: text of ${t.length} characters; an Excel cell holds at most ${EXPORT_CELL_MAX} characters.`);
  }

  // The workbook of an export, built with the spreadsheet library `XLSX` (the page's embedded
  // module, or the same package in node): one sheet "Daten" with the column widths. Throws
  // the refusal's text when a cell is too long.
  function createWorkbook(XLSX, exported) {
    const refusal = exportRefusal(exported);
    if (refusal !== null) throw pairError(refusal.de, refusal.en);
    const sheet = XLSX.utils.aoa_to_sheet(exported.aoa);
    sheet['!cols'] = exported.widths.map((wch) => ({ wch }));
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, sheet, EXPORT_SHEET);
    return book;
  }

  // export_YYYY-MM-DD-HH-MM-SS.xlsx in UTC.
  function exportFileName(date = new Date()) {
    const two = (n) => String(n).padStart(2, '0');
    return `export_${date.getUTCFullYear()}-${two(date.getUTCMonth() + 1)}-${two(date.getUTCDate())}-` +
      `${two(date.getUTCHours())}-${two(date.getUTCMinutes())}-${two(date.getUTCSeconds())}.xlsx`;
  }

  return Object.freeze({
    MAX_TABLE_COLUMNS, TABLE_ROW_HEIGHT, TABLE_HEADER_HEIGHT, COLUMN_WIDTH, NUMBER_COLUMN_WIDTH,
    ARRAY_DEPTH_LIMIT, ARRAY_ITEMS, CELL_TEXT_MAX, NO_ARRAY_MESSAGE, CELL_COLOURS,
    cellValue, findFirstObjectArray, startsWithObjectType, chooseTableArray,
    createFlattener, flattenObject, orderColumns, createTableBuild, buildTable, tableBuildJob,
    createTablePrepare, prepareTableData, tablePrepareJob,
    formatCellValue, cellColour,
    initializeTableColumns, syncTableColumns, setColumnShown, toggleColumnPin, canMoveColumn, moveColumn,
    setColumnRule, resetTableColumns, columnsFromView, columnPanelRows, pinnedOffsets,
    visibleWindow, wheelStep, keyStart, tableTitle, tableInfoText,
    EXPORT_CELL_MAX, exportCell, tableExportRows, exportRefusal, createWorkbook, exportFileName,
  });
})();

export default TableCore;
